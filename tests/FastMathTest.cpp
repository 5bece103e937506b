#include "processor/dsp/FastMath.h"
#include "processor/dsp/DspHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

// The vectorised logarithms and powers against exact values.
namespace
{
// The spacing of floats at x: one unit in the last place.
double ulp (double x)
{
    const auto f = static_cast<float> (std::abs (x));
    return static_cast<double> (std::nextafter (f, std::numeric_limits<float>::infinity()) - f);
}
} // namespace

TEST (FastMath, LaneFunctionsAreWithinOneUlpOfTheExactValue)
{
    const struct
    {
        const char* name;
        std::function<FourLanes (FourLanes)> fast;
        std::function<double (double)> exact;
        double from, to;
        bool logarithmicSweep;
    } functions[] = {
        { "log10", dsp::lanes::log10, [] (double x) { return std::log10 (x); }, 1e-12, 1e4, true },
        { "log", dsp::lanes::log, [] (double x) { return std::log (x); }, 1e-16, 1e6, true },
        { "exp10", dsp::lanes::exp10, [] (double x) { return std::pow (10.0, x); }, -6.0, 2.0, false },
        { "exp", dsp::lanes::exp, [] (double x) { return std::exp (x); }, -40.0, 10.0, false },
        { "expm1", dsp::lanes::expm1, [] (double x) { return std::expm1 (x); }, -12.0, 1.0, false },
        { "expm1 of tiny", dsp::lanes::expm1, [] (double x) { return std::expm1 (x); }, -1e-3, 1e-3, false },
    };

    constexpr int steps = 40000;
    for (const auto& function : functions)
    {
        auto worstUlps = 0.0;
        for (int i = 0; i < steps; i += 4)
        {
            std::array<float, 4> x {}, y {};
            for (size_t lane = 0; lane < 4; ++lane)
            {
                const auto t = static_cast<double> (i + static_cast<int> (lane)) / (steps - 1);
                x[lane] = static_cast<float> (function.logarithmicSweep
                                                  ? function.from * std::pow (function.to / function.from, t)
                                                  : function.from + (function.to - function.from) * t);
            }
            function.fast (FourLanes::load (x.data())).store (y.data());
            for (size_t lane = 0; lane < 4; ++lane)
            {
                const auto exact = function.exact (static_cast<double> (x[lane]));
                worstUlps = std::max (worstUlps, std::abs (static_cast<double> (y[lane]) - exact) / ulp (exact));
            }
        }
        EXPECT_LE (worstUlps, 1.0) << function.name;
    }
}

TEST (FastMath, DecibelsToGainKeepsItsExactCases)
{
    const std::array<float, 4> decibels { 0.0f, -0.0f, -100.0f, -140.0f };
    std::array<float, 4> gains {};
    dsp::lanes::dbToGain (FourLanes::load (decibels.data())).store (gains.data());
    EXPECT_EQ (gains[0], 1.0f);
    EXPECT_EQ (gains[1], 1.0f);
    EXPECT_EQ (gains[2], 0.0f);
    EXPECT_EQ (gains[3], 0.0f);

    const std::array<float, 4> audible { -6.0f, -99.9f, 12.0f, 0.25f };
    dsp::lanes::dbToGain (FourLanes::load (audible.data())).store (gains.data());
    for (size_t i = 0; i < audible.size(); ++i)
        EXPECT_NEAR (gains[i], dsp::dbToGain (audible[i]), 2e-7 * dsp::dbToGain (audible[i])) << audible[i];
}

// A de-esser cut's share: the smallest cuts, which DELTA plays alone, keep it to a few ulps, from a
// millionth of a decibel to the floor.
TEST (FastMath, CutShareIsExactForTheSmallestCuts)
{
    const std::array<float, 12> decibels { -1e-6f, -3e-5f, -1e-3f, -0.02f, -0.5f,   -3.0f,
                                           -12.0f, -40.0f, -99.0f, 0.0f,   -100.0f, -0.0f };
    std::array<float, 12> shares {};
    for (size_t i = 0; i < decibels.size(); i += 4)
        dsp::lanes::cutShare (FourLanes::load (decibels.data() + i)).store (shares.data() + i);

    for (size_t i = 0; i < 9; ++i)
    {
        const auto exact = -std::expm1 (static_cast<double> (decibels[i]) * std::log (10.0) / 20.0);
        EXPECT_LE (std::abs (static_cast<double> (shares[i]) - exact), 2.0 * ulp (exact)) << decibels[i] << " dB";
    }
    EXPECT_EQ (shares[9], 0.0f);
    EXPECT_EQ (shares[10], 1.0f);
    EXPECT_EQ (shares[11], 0.0f);
}
