/*
 * Measures fast logarithm, exponential and trigonometric functions against slower reference
 * values, then checks that the code processing several values at once agrees with the code
 * processing one. The accuracy tests feed a sweep of inputs to a function and to its reference,
 * divide the error by the spacing of floats or doubles at the exact value, and keep the worst
 * ratio, which must stay within the limit in the case's table row. The bit-for-bit tests send the
 * same inputs down two paths and count the outputs whose bytes differ. The last test runs two
 * compressors with equal settings over speech, one by blocks and one by samples, and bounds how
 * far they part. The tests share helpers but no state, so they can run in any order.
 */
#include "ChainProbe.h"
#include "CoreRig.h"

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/FastMath.h"
#include "processor/dsp/arch/KernelSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// The own logarithms and powers against exact values (long double), and the stages that use them
// against their plain per-sample code.
namespace
{
// The spacing of floats, or of doubles, at x: one unit in the last place.
template <typename T>
long double ulp (long double x)
{
    // The sign is dropped so that the step to the next value leads away from zero, and x is
    // rounded to T first because the spacing wanted is T's, not long double's. At 10 the float
    // spacing is 2^-20, about 9.5e-7. At 0 it is the smallest subnormal, so dividing by the result
    // is still defined where the exact value is 0, but there any error at all counts as enormous.
    const auto f = static_cast<T> (std::fabs (x));
    return static_cast<long double> (std::nextafter (f, std::numeric_limits<T>::infinity()) - f);
}

// Every step-th float from one value to another of the same sign, the ends included.
std::vector<float> everyStepthFloat (float from, float to, std::uint32_t step)
{
    // Among floats of one sign, a larger bit pattern means a larger magnitude, so counting up in
    // the patterns walks through neighbouring floats. The points are therefore spread evenly over
    // the representable values, about as many in each octave, and not evenly over the number line.
    // Values of mixed sign would break this order, which is why callers needing both signs join
    // two sweeps.
    const auto bitsOf = [] (float value)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof bits);
        return bits;
    };
    // The loop below stops short of the larger bit pattern, so the far end is put in beforehand;
    // the result is therefore not sorted. Callers pass the end nearer zero as `from`.
    std::vector<float> values { to };
    // From 0.5 to 2.0 there are 2^24 floats, so a step of 7 gives about 2.4 million values.
    for (auto bits = std::min (bitsOf (from), bitsOf (to)); bits < std::max (bitsOf (from), bitsOf (to)); bits += step)
    {
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof value);
        values.push_back (value);
    }
    return values;
}

bool sameBits (float a, float b)
{
    // Comparing bytes tells 0.0f from -0.0f, which == would call equal, and it matches a NaN with
    // an identical NaN, which == would call different.
    return std::memcmp (&a, &b, sizeof a) == 0;
}

using LaneFunction = FourLanes (*) (FourLanes);
using OneLaneFunction = OneLane (*) (OneLane);
} // namespace

// Each lane function within its stated ulps over the whole range it is stated for, and the
// per-sample form (OneLane) the four-lane one to the bit.
TEST (FastMath, LaneFunctionsAreWithinTheirUlpsOfTheExactValue)
{
    using namespace dsp::lanes;
    // min() is the smallest normal float, so the logarithm sweeps start above the subnormals.
    const auto smallest = std::numeric_limits<float>::min(), largest = std::numeric_limits<float>::max();
    const struct
    {
        const char* name;
        LaneFunction lanes;
        OneLaneFunction one;
        long double (*exact) (long double);
        std::vector<float> x;
        double maxUlps;
    } functions[] = {
        { "log10", log10<FourLanes>, log10<OneLane>, [] (long double x) { return std::log10 (x); },
          everyStepthFloat (smallest, largest, 509), 2.0 },
        { "log10 near 1", log10<FourLanes>, log10<OneLane>, [] (long double x) { return std::log10 (x); },
          everyStepthFloat (0.5f, 2.0f, 7), 2.0 },
        { "log", log<FourLanes>, log<OneLane>, [] (long double x) { return std::log (x); },
          everyStepthFloat (smallest, largest, 509), 1.0 },
        { "log near 1", log<FourLanes>, log<OneLane>, [] (long double x) { return std::log (x); },
          everyStepthFloat (0.5f, 2.0f, 7), 1.0 },
        { "exp10", exp10<FourLanes>, exp10<OneLane>, [] (long double x) { return std::pow (10.0L, x); },
          []
          {
              // The sweep helper needs both ends to have one sign, so the two sides of zero are
              // swept apart and joined; zero itself is checked in FunctionsKeepTheirExactCases.
              // The ends keep the result a normal, finite float: 10^-37.9 is about 1.26e-38, just
              // above the smallest normal 1.18e-38, and 10^38.2 is about 1.6e38, below the largest
              // float, 3.4e38.
              auto x = everyStepthFloat (-1e-30f, -37.9f, 131);
              const auto up = everyStepthFloat (1e-30f, 38.2f, 131);
              x.insert (x.end(), up.begin(), up.end());
              return x;
          }(),
          2.0 },
        { "exp", exp<FourLanes>, exp<OneLane>, [] (long double x) { return std::exp (x); },
          []
          {
              // The same margins for base e: e^-87 is about 1.6e-38 and e^88 about 1.7e38, both
              // within the normal floats.
              auto x = everyStepthFloat (-1e-30f, -87.0f, 131);
              const auto up = everyStepthFloat (1e-30f, 88.0f, 131);
              x.insert (x.end(), up.begin(), up.end());
              return x;
          }(),
          1.0 },
        { "expm1", expm1<FourLanes>, expm1<OneLane>, [] (long double x) { return std::expm1 (x); },
          []
          {
              // By -17.5 the curve has flattened out: e^-17.5 is about 2.5e-8, less than half the
              // spacing of floats just below 1 (about 6e-8), so the nearest float to the exact
              // value is already -1. Going further down would test nothing new.
              auto x = everyStepthFloat (-1e-38f, -17.5f, 131);
              const auto up = everyStepthFloat (1e-38f, 88.0f, 131);
              x.insert (x.end(), up.begin(), up.end());
              return x;
          }(),
          2.0 },
    };

    for (const auto& function : functions)
    {
        auto x = function.x;
        // Each load takes four floats from the pointer, so the length must be a multiple of four
        // or the last load would read past the end. The filler repeats a value of the sweep, so it
        // lies in the range for which the bound is stated.
        while (x.size() % 4 != 0)
            x.push_back (x.front());
        auto worstUlps = 0.0L;
        auto differing = 0;
        for (size_t i = 0; i < x.size(); i += 4)
        {
            std::array<float, 4> y {};
            function.lanes (FourLanes::load (x.data() + i)).store (y.data());
            for (size_t lane = 0; lane < 4; ++lane)
            {
                const auto exact = function.exact (static_cast<long double> (x[i + lane]));
                worstUlps =
                    std::max (worstUlps, std::fabs (static_cast<long double> (y[lane]) - exact) / ulp<float> (exact));
                // The one-lane form gets the same input as its lane and must match it in every
                // bit, a stricter demand than the ulp bound: two results could both be within 2
                // ulps and still differ.
                differing += sameBits (y[lane], function.one (OneLane { x[i + lane] }).v) ? 0 : 1;
            }
        }
        EXPECT_LE (worstUlps, function.maxUlps) << function.name;
        EXPECT_EQ (differing, 0) << function.name << ": the per-sample form";
        // Puts the measured worst error into the test report, so that the margin left under the
        // bound can be read there even when the test passes.
        RecordProperty (function.name, std::to_string (static_cast<double> (worstUlps)));
    }
}

// The double-precision set-up functions within their stated ulps.
TEST (FastMath, ExactFunctionsAreWithinTheirUlpsOfTheExactValue)
{
    constexpr auto pi = 3.14159265358979323846;
    const auto smallest = std::numeric_limits<double>::min(), largest = std::numeric_limits<double>::max();
    // Several functions appear more than once because their bound, or the density of points,
    // depends on the range. sin is held to 3 ulps out to 1e5 but to 2 within a turn. For atan, a
    // million even steps from -1000 to 1000 are about 0.002 apart, which leaves only some 200
    // points between -0.2 and 0.2; the row "atan near 0" spends all its points there, under the
    // tighter bound of 1 ulp.
    const struct
    {
        const char* name;
        double (*ours) (double);
        long double (*exact) (long double);
        double from, to;
        bool logarithmicSweep;
        double maxUlps;
    } functions[] = {
        { "exp", dsp::exact::exp, [] (long double x) { return std::exp (x); }, -700.0, 700.0, false, 1.0 },
        { "exp near 0", dsp::exact::exp, [] (long double x) { return std::exp (x); }, -1e-3, 1e-3, false, 1.0 },
        { "expm1", dsp::exact::expm1, [] (long double x) { return std::expm1 (x); }, -40.0, 700.0, false, 2.0 },
        { "expm1 near 0", dsp::exact::expm1, [] (long double x) { return std::expm1 (x); }, -1e-3, 1e-3, false, 2.0 },
        { "expm1 of tiny", dsp::exact::expm1, [] (long double x) { return std::expm1 (x); }, 1e-300, 1e-9, true, 2.0 },
        { "log", dsp::exact::log, [] (long double x) { return std::log (x); }, smallest, largest, true, 1.0 },
        { "log near 1", dsp::exact::log, [] (long double x) { return std::log (x); }, 0.5, 2.0, false, 1.0 },
        { "log2", dsp::exact::log2, [] (long double x) { return std::log2 (x); }, smallest, largest, true, 2.0 },
        { "log2 near 1", dsp::exact::log2, [] (long double x) { return std::log2 (x); }, 0.5, 2.0, false, 2.0 },
        { "sin", dsp::exact::sin, [] (long double x) { return std::sin (x); }, -1e5, 1e5, false, 3.0 },
        { "sin of a turn", dsp::exact::sin, [] (long double x) { return std::sin (x); }, -2 * pi, 2 * pi, false, 2.0 },
        { "cos", dsp::exact::cos, [] (long double x) { return std::cos (x); }, -1e5, 1e5, false, 3.0 },
        { "cos of a turn", dsp::exact::cos, [] (long double x) { return std::cos (x); }, -2 * pi, 2 * pi, false, 2.0 },
        { "tan", dsp::exact::tan, [] (long double x) { return std::tan (x); }, -1.5, 1.5, false, 3.0 },
        { "atan", dsp::exact::atan, [] (long double x) { return std::atan (x); }, -1e3, 1e3, false, 3.0 },
        { "atan near 0", dsp::exact::atan, [] (long double x) { return std::atan (x); }, -0.2, 0.2, false, 1.0 },
        { "atan2 left of the axis", [] (double y) { return dsp::exact::atan2 (y, -0.75); },
          [] (long double y) { return std::atan2 (y, -0.75L); }, -1e3, 1e3, false, 3.0 },
        { "tanh", dsp::exact::tanh, [] (long double x) { return std::tanh (x); }, -25.0, 25.0, false, 3.0 },
        { "tanh near 0", dsp::exact::tanh, [] (long double x) { return std::tanh (x); }, -1e-3, 1e-3, false, 3.0 },
    };

    constexpr int steps = 1000000;
    for (const auto& function : functions)
    {
        auto worstUlps = 0.0L;
        for (int i = 0; i < steps; ++i)
        {
            // Dividing by steps - 1 makes t run from 0 to exactly 1, so an evenly spaced sweep
            // visits both of its ends.
            const auto t = static_cast<double> (i) / (steps - 1);
            const auto x = function.logarithmicSweep ? function.from * std::pow (function.to / function.from, t)
                                                     : function.from + (function.to - function.from) * t;
            // The reference is evaluated at the double that x actually holds, not at the ideal
            // point of the sweep, so rounding in the computation of x is not charged to the
            // function.
            const auto exact = function.exact (static_cast<long double> (x));
            const auto error = std::fabs (static_cast<long double> (function.ours (x)) - exact);
            worstUlps = std::max (worstUlps, error / ulp<double> (exact));
        }
        EXPECT_LE (worstUlps, function.maxUlps) << function.name;
        RecordProperty (function.name, std::to_string (static_cast<double> (worstUlps)));
    }
}

// The gain computer's log10 and power: near the exact value, and libm's floats in all but rare
// cases, as the sound was first recorded with those.
TEST (FastMath, GainComputerFormsAreLibmsFloatsButRarely)
{
    const struct
    {
        const char* name;
        float (*ours) (float);
        float (*libm) (float);
        long double (*exact) (long double);
        std::vector<float> x;
        // A perfectly rounded float is at most 0.5 ulp from the exact value. The 0.5001 given to
        // exp10 below therefore allows the wrong neighbour only where the exact value lies almost
        // halfway between two floats.
        double maxUlps;
    } functions[] = {
        { "log10", dsp::log10Of, [] (float x) { return std::log10 (x); }, [] (long double x) { return std::log10 (x); },
          everyStepthFloat (1e-9f, 1e4f, 97), 2.0 },
        { "exp10", dsp::exp10Of, [] (float x) { return std::pow (10.0f, x); },
          [] (long double x) { return std::pow (10.0L, x); },
          []
          {
              auto x = everyStepthFloat (-1e-30f, -6.0f, 97);
              const auto up = everyStepthFloat (1e-30f, 4.0f, 97);
              x.insert (x.end(), up.begin(), up.end());
              return x;
          }(),
          0.5001 },
    };
    for (const auto& function : functions)
    {
        auto worstUlps = 0.0L;
        auto differing = 0;
        for (const auto x : function.x)
        {
            const auto y = function.ours (x);
            const auto exact = function.exact (static_cast<long double> (x));
            worstUlps = std::max (worstUlps, std::fabs (static_cast<long double> (y) - exact) / ulp<float> (exact));
            differing += sameBits (y, function.libm (x)) ? 0 : 1;
        }
        EXPECT_LE (worstUlps, function.maxUlps) << function.name;
        // Fewer than one value in a thousand may differ from libm. The log10 sweep has about 3.7
        // million values, so about 3,700 differing ones would already fail. This count is separate
        // from the ulp bound, since a float one step away from libm's can still be accurate.
        EXPECT_LT (differing, static_cast<int> (function.x.size() / 1000))
            << function.name << " of " << function.x.size();
        RecordProperty (function.name, std::to_string (static_cast<double> (worstUlps)));
        RecordProperty (std::string (function.name) + " unlike libm", differing);
    }
}

// The values a formula leans on being exact.
TEST (FastMath, FunctionsKeepTheirExactCases)
{
    using namespace dsp::lanes;
    const auto one = FourLanes::fill (1.0f);
    const auto zero = FourLanes::fill (0.0f);
    // The lane results are compared by bits, so a logarithm of 1 that came out as -0.0f would
    // fail, and so would an exp10 (2) one float away from 100.
    const struct
    {
        const char* name;
        FourLanes in;
        LaneFunction function;
        float expected;
    } lanes[] = {
        { "log10 (1)", one, log10<FourLanes>, 0.0f },
        { "log (1)", one, log<FourLanes>, 0.0f },
        { "exp10 (0)", zero, exp10<FourLanes>, 1.0f },
        { "exp (0)", zero, exp<FourLanes>, 1.0f },
        { "exp10 (2)", FourLanes::fill (2.0f), exp10<FourLanes>, 100.0f },
    };
    for (const auto& c : lanes)
    {
        std::array<float, 4> y {};
        c.function (c.in).store (y.data());
        for (const auto value : y)
            EXPECT_TRUE (sameBits (value, c.expected)) << c.name << " gave " << value;
    }
    // At -100 dB and below the gain must be exactly 0, not the small 1e-5 that the formula alone
    // would give for -100 dB. Both signs of 0 dB must give exactly 1.
    for (const auto& [decibels, gain] : { std::pair { 0.0f, 1.0f },
                                          { -0.0f, 1.0f },
                                          { -100.0f, 0.0f },
                                          { -140.0f, 0.0f },
                                          { 20.0f, 10.0f },
                                          { -40.0f, 0.01f } })
        EXPECT_TRUE (sameBits (dsp::dbToGain (decibels), gain)) << decibels << " dB";
    EXPECT_EQ (dsp::log10Of (1.0f), 0.0f);
    EXPECT_EQ (dsp::levelDecibels (1.0f, 1e-9f), 0.0f);
    // A level of zero reads as -100 dB although the floor passed in, 1e-9, would itself be -180
    // dB. This pairs with dbToGain, which turns -100 dB back into a gain of 0.
    EXPECT_EQ (dsp::levelDecibels (0.0f, 1e-9f), -100.0f);
    EXPECT_EQ (dsp::exact::exp10 (0.0), 1.0);

    EXPECT_EQ (dsp::exact::exp (0.0), 1.0);
    EXPECT_EQ (dsp::exact::expm1 (0.0), 0.0);
    EXPECT_EQ (dsp::exact::log (1.0), 0.0);
    EXPECT_EQ (dsp::exact::sin (0.0), 0.0);
    EXPECT_EQ (dsp::exact::cos (0.0), 1.0);
    EXPECT_EQ (dsp::exact::tanh (0.0), 0.0);
    EXPECT_EQ (dsp::exact::atan2 (0.0, 1.0), 0.0);
    EXPECT_EQ (dsp::exact::atan2 (1.0, 0.0), std::atan2 (1.0, 0.0));
    EXPECT_EQ (dsp::exact::atan2 (0.0, -1.0), std::atan2 (0.0, -1.0));
    // The sign of the zero alone selects the side of the negative axis: atan2 (0.0, -1.0) is pi
    // and atan2 (-0.0, -1.0) is -pi. An implementation that tests y < 0 would miss this, as -0.0
    // is not less than 0.
    EXPECT_EQ (dsp::exact::atan2 (-0.0, -1.0), std::atan2 (-0.0, -1.0));
    // The exact tanh (30) falls short of 1 by about 2e-26, far less than the spacing of doubles
    // there, so 1.0 is the correctly rounded result.
    EXPECT_EQ (dsp::exact::tanh (30.0), 1.0);
    EXPECT_EQ (dsp::exact::tanh (-30.0), -1.0);
    // ldexp builds each power of two without rounding, so log2 has a whole number as its exact
    // answer and may not be even one ulp off. k takes the values -1000, -963 and so on up to 998.
    for (int k = -1000; k <= 1000; k += 37)
        EXPECT_EQ (dsp::exact::log2 (std::ldexp (1.0, k)), k);
    EXPECT_EQ (dsp::exact::powInteger (0.5, 0), 1.0);
    EXPECT_EQ (dsp::exact::powInteger (0.5, 37), std::ldexp (1.0, -37));
    // Powers of 0.5 stay exact, but 0.999 has no exact binary form, and the power magnifies its
    // rounding error about 512 times on top of the rounding of the products. Hence a tolerance
    // here instead of equality.
    EXPECT_NEAR (dsp::exact::powInteger (0.999, 512), std::pow (0.999L, 512.0L), 1e-14);
}

// A de-esser cut's share: the smallest cuts, which DELTA plays alone, keep it to a few ulps, from a
// millionth of a decibel to the floor.
TEST (FastMath, CutShareIsExactForTheSmallestCuts)
{
    // The order matters to the checks below: the first nine values are held to 2 ulps, the last
    // three to exact results.
    const std::array<float, 12> decibels { -1e-6f, -3e-5f, -1e-3f, -0.02f, -0.5f,   -3.0f,
                                           -12.0f, -40.0f, -99.0f, 0.0f,   -100.0f, -0.0f };
    std::array<float, 12> shares {};
    for (size_t i = 0; i < decibels.size(); i += 4)
        dsp::lanes::cutShare (FourLanes::load (decibels.data() + i)).store (shares.data() + i);

    for (size_t i = 0; i < 9; ++i)
    {
        // The share is 1 - 10^(dB / 20), written with expm1 so that small cuts keep their digits.
        // At -1e-6 dB it is about 1.15e-7, whereas floats just below 1 are about 6e-8 apart, so
        // subtracting a float gain from 1 could give only a coarse multiple of that step. At -40
        // dB the share is 0.99.
        const auto exact = -std::expm1 (static_cast<double> (decibels[i]) * std::log (10.0) / 20.0);
        EXPECT_LE (std::abs (static_cast<double> (shares[i]) - exact), 2.0 * static_cast<double> (ulp<float> (exact)))
            << decibels[i] << " dB";
    }
    EXPECT_EQ (shares[9], 0.0f);
    EXPECT_EQ (shares[10], 1.0f);
    EXPECT_EQ (shares[11], 0.0f);
}

namespace
{
dsp::arch::KernelSet kernelSet (bool eightLanes)
{
    return eightLanes ? dsp::arch::KernelSet::eightLanes : dsp::arch::KernelSet::fourLanes;
}
} // namespace

// Where the processor has AVX, runs go eight at a time; a render must not depend on that, so every
// lane must be the four-lane result to the bit, over the whole range each use sees.
TEST (FastMath, EightLaneRunsAreTheFourLaneRunsBitForBit)
{
    if (! dsp::arch::hasEightLanes())
        GTEST_SKIP() << "no AVX on this processor";

    using dsp::lanes::RunFunction;
    // applyToRun works in place, so the wrapper copies the eight inputs to the output first. The
    // source stays unchanged, and the second call, with the other kernel set, starts from the same
    // values.
    const auto inRuns = [] (RunFunction function)
    {
        return [function] (const float* in, float* out, bool eightLanes)
        {
            std::copy_n (in, 8, out);
            dsp::lanes::applyToRun (function, out, 8, kernelSet (eightLanes));
        };
    };
    // arch::run hands the lambda a tag that carries the lane type, so a single generic lambda
    // covers both kernel sets. Unlike the run functions, cutShares reads from one place and writes
    // to another, so it needs no copy.
    const auto cutShares = [] (const float* in, float* out, bool eightLanes)
    {
        dsp::arch::run (kernelSet (eightLanes), [&] (auto lanes) TESK_LANES_LAMBDA
                        { dsp::lanes::cutShares<typename decltype (lanes)::type> (in, out); });
    };
    const auto infinity = std::numeric_limits<float>::infinity();

    const struct
    {
        const char* name;
        std::function<void (const float*, float*, bool)> apply;
        std::vector<float> sweep; // two to five million values each
        // Values the stepped sweep can jump over: both zeros, the -100 dB floor and the float next
        // to it, and inputs outside the swept range, where the two widths could take different
        // branches.
        std::vector<float> edges;
    } cases[] {
        { "de-esser cut shares",
          cutShares,
          everyStepthFloat (-1e-7f, -120.0f, 61),
          { 0.0f, -0.0f, -1e-30f, -1e-6f, -100.0f, std::nextafter (-100.0f, 0.0f), -101.0f, 0.5f, -infinity } },
        { "log10 of gains and power ratios",
          inRuns (RunFunction::log10),
          everyStepthFloat (1e-6f, 1e6f, 144),
          { 1.0f, std::nextafter (1.0f, 0.0f), 1e-30f, 0.0f } },
        { "log of bin powers",
          inRuns (RunFunction::log),
          everyStepthFloat (1e-16f, 1e4f, 178),
          { 1.0f, 1e-30f, 0.0f } },
        { "exp10 of compensations",
          inRuns (RunFunction::exp10),
          everyStepthFloat (-1e-9f, -12.0f, 52),
          { 0.0f, -0.0f, 1e-9f, 3.0f } },
    };

    for (const auto& test : cases)
    {
        auto values = test.sweep;
        values.insert (values.end(), test.edges.begin(), test.edges.end());
        // Each call takes eight values, so the last group is filled up. Any filler will do,
        // because the two widths are compared with each other and not with an exact value.
        while (values.size() % 8 != 0)
            values.push_back (0.0f);

        auto differing = 0;
        std::array<float, 8> four {}, eight {};
        for (size_t i = 0; i < values.size(); i += 8)
        {
            test.apply (values.data() + i, four.data(), false);
            test.apply (values.data() + i, eight.data(), true);
            // Counts groups, not single lanes: one differing bit anywhere among the eight results
            // marks the whole group.
            differing += std::memcmp (four.data(), eight.data(), sizeof four) == 0 ? 0 : 1;
        }
        EXPECT_EQ (differing, 0) << test.name << ": of " << values.size() / 8 << " groups of eight";
    }
}

// The gain computer's runs on every lane set the build has against its per-sample forms, to the
// bit, over the levels and decibels it sees.
TEST (FastMath, GainComputerRunsAreThePerSampleFormsBitForBit)
{
    // The four-lane set is tested on every processor and the eight-lane set is added where there
    // is one, so this test needs no skip.
    std::vector<bool> eightLaneSets { false };
    if (dsp::arch::hasEightLanes())
        eightLaneSets.push_back (true);
    const auto infinity = std::numeric_limits<float>::infinity();
    const auto withEdges = [] (std::vector<float> values, std::initializer_list<float> edges)
    {
        values.insert (values.end(), edges.begin(), edges.end());
        return values;
    };
    const auto levels = withEdges (everyStepthFloat (1e-7f, 100.0f, 83),
                                   { 1.0f, std::nextafter (1.0f, 0.0f), std::nextafter (1.0f, 2.0f), 0.5f, 2.0f, 1e-5f,
                                     1e-30f, 0.0f, 1e5f, std::numeric_limits<float>::min() });
    auto decibels = withEdges (everyStepthFloat (-1e-30f, -120.0f, 331),
                               { 0.0f, -0.0f, -100.0f, std::nextafter (-100.0f, 0.0f),
                                 std::nextafter (-100.0f, -200.0f), -1000.0f, -infinity, 20.0f, 40.0f });
    // The decibels above zero form a sweep of their own, again because one sweep cannot cross
    // zero.
    const auto up = everyStepthFloat (1e-30f, 40.0f, 331);
    decibels.insert (decibels.end(), up.begin(), up.end());

    const struct
    {
        const char* name;
        // These refer to the vectors above and do not copy them, so those vectors must outlive the
        // table.
        const std::vector<float>& values;
        float (*perSample) (float, float);
        void (*run) (const float*, float*, int, float, dsp::arch::KernelSet);
        // Each floor makes a full pass over the values. The gain conversion has no floor and
        // ignores the argument, so its list holds one placeholder to make the loop run once.
        std::vector<float> floors;
    } cases[] {
        { "levels in decibels",
          levels,
          dsp::levelDecibels,
          [] (const float* in, float* out, int count, float floor, dsp::arch::KernelSet kernels)
          { dsp::lanes::levelDecibelsRun (in, out, count, floor, kernels); },
          { 1e-5f, 1e-7f, std::numeric_limits<float>::min() } },
        { "gains of decibels",
          decibels,
          [] (float x, float) { return dsp::dbToGain (x); },
          [] (const float* in, float* out, int count, float, dsp::arch::KernelSet kernels)
          { dsp::lanes::gainsRun (in, out, count, kernels); },
          { 0.0f } },
    };

    constexpr int runLength = 64;
    for (const auto& test : cases)
        for (const auto floor : test.floors)
            for (const bool eightLanes : eightLaneSets)
            {
                std::vector<float> got (test.values.size());
                // Runs of 64 and a last, shorter one, as the compressor hands them over.
                for (size_t start = 0; start < test.values.size(); start += runLength)
                {
                    const auto count = static_cast<int> (std::min<size_t> (runLength, test.values.size() - start));
                    test.run (test.values.data() + start, got.data() + start, count, floor, kernelSet (eightLanes));
                }
                size_t differing = 0;
                // The count goes up at every mismatch, but only the first five are printed, so a
                // broken kernel does not flood the log with millions of lines.
                for (size_t i = 0; i < test.values.size(); ++i)
                    if (! sameBits (got[i], test.perSample (test.values[i], floor)) && ++differing <= 5)
                        ADD_FAILURE() << test.name << " of " << test.values[i] << " (floor " << floor << "): " << got[i]
                                      << " for " << test.perSample (test.values[i], floor)
                                      << (eightLanes ? ", eight lanes" : ", four lanes");
                EXPECT_EQ (differing, 0u) << test.name << " of " << test.values.size() << " values";
            }
}

// The compressor's block path against processSample, its plain per-sample reference: the same
// detector and gain computer, its logarithms and powers the same functions a run at a time.
TEST (FastMath, CompressorBlocksFollowThePlainPerSampleReference)
{
    const struct
    {
        int bank;
        Compressor::Settings settings;
        float inputGain;
    } cases[] = {
        { 0, { -18.0f, 3.0f, 15.0f, 180.0f, 0.5f }, 1.0f },
        { 0, { -40.0f, 20.0f, 0.1f, 20.0f, 1.0f }, 4.0f }, // deep, fast, most relief
        { 1, { -14.0f, 6.0f, 5.0f, 120.0f, 0.0f }, 1.0f },
        { 1, { -30.0f, 1.5f, 30.0f, 800.0f, 0.75f }, 0.5f }, // gentle, mostly in the knee
    };

    constexpr double rate = 48000.0;
    const auto speech = testing_signals::speech();
    ASSERT_GT (speech.getNumSamples(), 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bank " << c.bank << ", threshold " << c.settings.thresholdDb);
        const auto voicing = compressorVoicings[static_cast<size_t> (c.bank)];
        Compressor blocks, plain;
        // Both get the same preparation and settings and later the same samples, so any difference
        // comes from the path taken: `blocks` is driven only through process, `plain` only through
        // processSample.
        for (auto* compressor : { &blocks, &plain })
        {
            compressor->prepare ({ { rate, 512 }, voicing });
            compressor->setBlockSettings (c.settings);
        }

        juce::AudioBuffer<float> input (2, speech.getNumSamples()), output (2, speech.getNumSamples());
        // With a mono recording, min picks channel 0 for both sides, so the stereo input is always
        // filled.
        for (int ch = 0; ch < 2; ++ch)
            input.copyFrom (ch, 0, speech, std::min (ch, speech.getNumChannels() - 1), 0, speech.getNumSamples());
        input.applyGain (c.inputGain);

        // Blocks of every length around the compressor's runs of 64.
        auto worstGainError = 0.0f, worstReadingError = 0.0f;
        auto reducedSamples = 0, differingSamples = 0;
        // The lengths go 1, 38, 75, 112, 149, 186, 73, 110 and so on: after the first they stay
        // between 37 and 186, below the 512 prepared for, and block boundaries keep falling at
        // different places within the runs of 64.
        for (int start = 0, size = 1; start < input.getNumSamples(); start += size, size = size % 150 + 37)
        {
            const auto length = std::min (size, input.getNumSamples() - start);
            // Both buffers are views into the long ones at `start`, not copies. process therefore
            // writes straight into `output`, while `input` keeps the dry samples that the
            // reference below reads.
            juce::AudioBuffer<float> in (input.getArrayOfWritePointers(), 2, start, length);
            juce::AudioBuffer<float> out (output.getArrayOfWritePointers(), 2, start, length);
            blocks.process ({ in, out, 2, length });

            for (int i = 0; i < length; ++i)
            {
                // The detector gets the louder of the two channels, and the one gain that results
                // is applied to both. processSample has to come before gain() is read, so that the
                // gain belongs to this sample.
                plain.processSample (std::max (std::abs (in.getSample (0, i)), std::abs (in.getSample (1, i))));
                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto expected = in.getSample (ch, i) * plain.gain();
                    // The error is relative to the expected sample, so quiet passages count as
                    // much as loud ones; the 1e-30 keeps digital silence from dividing by zero.
                    worstGainError = std::max (worstGainError, std::abs (out.getSample (ch, i) - expected)
                                                                   / std::max (std::abs (expected), 1e-30f));
                }
                // Counts left-channel samples that are not exactly equal, however small the
                // difference, while the worst error above covers both channels.
                differingSamples += in.getSample (0, i) * plain.gain() != out.getSample (0, i) ? 1 : 0;
                reducedSamples += plain.gain() < 1.0f ? 1 : 0;
            }
            // At the end of each block both must agree on whether the compressor is at rest, with
            // a gain of exactly 1 and not merely close to it.
            EXPECT_EQ (blocks.gain() == 1.0f, plain.gain() == 1.0f);
            worstReadingError = std::max (worstReadingError, std::abs (blocks.reading() - plain.reading()));
            // An ASSERT ends the test at the first block that drifts. The compressors carry their
            // state onward, so later blocks would mostly repeat the same failure.
            ASSERT_NEAR (blocks.gainReductionDb(), plain.gainReductionDb(), 1e-4f);
            ASSERT_NEAR (blocks.targetGainDb(), plain.targetGainDb(), 1e-4f);
        }
        // Guards against an empty success: if the settings hardly compressed the speech, both
        // paths would pass the signal through and agree trivially.
        EXPECT_GT (reducedSamples, 1000);
        // A few units in the last place, and rarely: a rounding apart, not another formula.
        EXPECT_LT (worstGainError, 1e-6f);
        // The limit scales with how often the gain was reduced: with 100,000 reduced samples,
        // fewer than 2,000 may differ at all.
        EXPECT_LT (differingSamples, reducedSamples / 50) << "of " << reducedSamples << " reduced samples";
        EXPECT_LT (worstReadingError, 1e-4f);
    }
}
