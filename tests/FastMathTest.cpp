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
#include <vector>

// The vectorised logarithms and powers against exact values, and the stages that use them
// against their plain per-sample code with libm.
namespace
{
// The spacing of floats at x: one unit in the last place.
double ulp (double x)
{
    const auto f = static_cast<float> (std::abs (x));
    return static_cast<double> (std::nextafter (f, std::numeric_limits<float>::infinity()) - f);
}
} // namespace

// SLEEF's functions within one ulp, our own expm1 within two.
TEST (FastMath, LaneFunctionsAreWithinTheirUlpsOfTheExactValue)
{
    const auto expm1 = [] (FourLanes x) { return dsp::lanes::expm1 (x); };
    const auto exactExpm1 = [] (double x) { return std::expm1 (x); };
    const struct
    {
        const char* name;
        std::function<FourLanes (FourLanes)> fast;
        std::function<double (double)> exact;
        double from, to;
        bool logarithmicSweep;
        double maxUlps;
    } functions[] = {
        { "log10", dsp::lanes::log10, [] (double x) { return std::log10 (x); }, 1e-12, 1e4, true, 1.0 },
        { "log", dsp::lanes::log, [] (double x) { return std::log (x); }, 1e-16, 1e6, true, 1.0 },
        { "exp10", dsp::lanes::exp10, [] (double x) { return std::pow (10.0, x); }, -6.0, 2.0, false, 1.0 },
        { "exp", dsp::lanes::exp, [] (double x) { return std::exp (x); }, -40.0, 10.0, false, 1.0 },
        { "expm1", expm1, exactExpm1, -20.0, 88.0, false, 2.0 },
        { "expm1 over the cuts", expm1, exactExpm1, -11.6, 0.1, false, 2.0 },
        { "expm1 of tiny", expm1, exactExpm1, -1e-3, 1e-3, false, 2.0 },
        { "expm1 of tinier", expm1, exactExpm1, -1e-30, 1e-30, false, 2.0 },
    };

    constexpr int steps = 400000;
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
        EXPECT_LE (worstUlps, function.maxUlps) << function.name;
        RecordProperty (function.name, std::to_string (worstUlps));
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

namespace
{
// Every step-th float from one value to another of the same sign, the ends included.
std::vector<float> everyStepthFloat (float from, float to, std::uint32_t step)
{
    const auto bitsOf = [] (float value)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof bits);
        return bits;
    };
    std::vector<float> values { to };
    for (auto bits = std::min (bitsOf (from), bitsOf (to)); bits < std::max (bitsOf (from), bitsOf (to)); bits += step)
    {
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof value);
        values.push_back (value);
    }
    return values;
}
} // namespace

// Where the processor has AVX, runs go through SLEEF eight at a time; a render must not depend on
// that, so every lane must be the four-lane result to the bit, over the whole range each use sees.
TEST (FastMath, EightLaneRunsAreTheFourLaneRunsBitForBit)
{
    if (! dsp::arch::hasEightLanes())
        GTEST_SKIP() << "no AVX on this processor";

    using dsp::lanes::RunFunction;
    const auto inRuns = [] (RunFunction function)
    {
        return [function] (const float* in, float* out, bool eightLanes)
        {
            std::copy_n (in, 8, out);
            dsp::lanes::applyToRun (function, out, 8, eightLanes);
        };
    };
    const auto cutShares = [] (const float* in, float* out, bool eightLanes)
    { dsp::lanes::cutShares (in, out, eightLanes); };
    const auto infinity = std::numeric_limits<float>::infinity();

    const struct
    {
        const char* name;
        std::function<void (const float*, float*, bool)> apply;
        std::vector<float> sweep; // two to five million values each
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
        { "compressor level decibels",
          [] (const float* in, float* out, bool eightLanes)
          { dsp::lanes::levelDecibelsRun (in, out, 8, 1e-9f, eightLanes); },
          everyStepthFloat (1e-9f, 8.0f, 200),
          { 0.0f, 1.0f, std::nextafter (1.0f, 0.0f), 1e-30f } },
        { "compressor target gains",
          [] (const float* in, float* out, bool eightLanes) { dsp::lanes::gainsRun (in, out, 8, eightLanes); },
          everyStepthFloat (-1e-7f, -120.0f, 61),
          { 0.0f, -0.0f, -100.0f, std::nextafter (-100.0f, 0.0f) } },
    };

    for (const auto& test : cases)
    {
        auto values = test.sweep;
        values.insert (values.end(), test.edges.begin(), test.edges.end());
        while (values.size() % 8 != 0)
            values.push_back (0.0f);

        auto differing = 0;
        std::array<float, 8> four {}, eight {};
        for (size_t i = 0; i < values.size(); i += 8)
        {
            test.apply (values.data() + i, four.data(), false);
            test.apply (values.data() + i, eight.data(), true);
            differing += std::memcmp (four.data(), eight.data(), sizeof four) == 0 ? 0 : 1;
        }
        EXPECT_EQ (differing, 0) << test.name << ": of " << values.size() / 8 << " groups of eight";
    }
}

// The compressor's block path against processSample, its plain reference with libm's log10f and
// powf: the same detector and gain computer, its logarithms and powers evaluated a run at a time
// the way libm evaluates them, so the gain is libm's but for a rare rounding in the last place;
// the reading's decibels may round differently.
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
        for (auto* compressor : { &blocks, &plain })
        {
            compressor->prepare ({ { rate, 512 }, voicing });
            compressor->setBlockSettings (c.settings);
        }

        juce::AudioBuffer<float> input (2, speech.getNumSamples()), output (2, speech.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            input.copyFrom (ch, 0, speech, std::min (ch, speech.getNumChannels() - 1), 0, speech.getNumSamples());
        input.applyGain (c.inputGain);

        // Blocks of every length around the compressor's runs of 64.
        auto worstGainError = 0.0f, worstReadingError = 0.0f;
        auto reducedSamples = 0, differingSamples = 0;
        for (int start = 0, size = 1; start < input.getNumSamples(); start += size, size = size % 150 + 37)
        {
            const auto length = std::min (size, input.getNumSamples() - start);
            juce::AudioBuffer<float> in (input.getArrayOfWritePointers(), 2, start, length);
            juce::AudioBuffer<float> out (output.getArrayOfWritePointers(), 2, start, length);
            blocks.process ({ in, out, 2, length });

            for (int i = 0; i < length; ++i)
            {
                plain.processSample (std::max (std::abs (in.getSample (0, i)), std::abs (in.getSample (1, i))));
                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto expected = in.getSample (ch, i) * plain.gain();
                    worstGainError = std::max (worstGainError, std::abs (out.getSample (ch, i) - expected)
                                                                   / std::max (std::abs (expected), 1e-30f));
                }
                differingSamples += in.getSample (0, i) * plain.gain() != out.getSample (0, i) ? 1 : 0;
                reducedSamples += plain.gain() < 1.0f ? 1 : 0;
            }
            EXPECT_EQ (blocks.gain() == 1.0f, plain.gain() == 1.0f);
            worstReadingError = std::max (worstReadingError, std::abs (blocks.reading() - plain.reading()));
            ASSERT_NEAR (blocks.gainReductionDb(), plain.gainReductionDb(), 1e-4f);
            ASSERT_NEAR (blocks.targetGainDb(), plain.targetGainDb(), 1e-4f);
        }
        EXPECT_GT (reducedSamples, 1000);
        // A few units in the last place, and rarely: a rounding apart, not another formula.
        EXPECT_LT (worstGainError, 1e-6f);
        EXPECT_LT (differingSamples, reducedSamples / 50) << "of " << reducedSamples << " reduced samples";
        EXPECT_LT (worstReadingError, 1e-4f);
    }
}
