#include "TestSignals.h"

#include <cmath>

using namespace testing_signals;

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 256;
constexpr int switchAt = 188 * 256; // the step lands here, on a block boundary
constexpr int length = 96000;       // one second before the step, one after
constexpr int settled = 24000;      // steady-state measurements skip the first half second
constexpr int shortestFade = 576;   // 12 ms at 48 kHz, the shortest ramp any level takes

// A low tone that carries the level and a quiet one where the de-esser is set to listen, so LISTEN and
// DELTA have something to play; raised without a click.
juce::AudioBuffer<float> testSignal()
{
    auto low = sine (2, length, fs, 100.0, 0.4f);
    const auto high = sine (2, length, fs, 2000.0, 0.05f);
    for (int c = 0; c < 2; ++c)
        low.addFrom (c, 0, high, c, 0, length);
    fadeIn (low, 4800);
    return low;
}

// The largest sample-to-sample jump of `signal` between `from` and `to`, as a fraction of the
// loudest any of `levels` gets within `shortestFade` samples either side of it.
float worstRelativeJump (const juce::AudioBuffer<float>& signal,
                         const std::vector<const juce::AudioBuffer<float>*>& levels, int from, int to)
{
    auto worst = 0.0f;
    for (int c = 0; c < signal.getNumChannels(); ++c)
        for (int i = from + 1; i < to; ++i)
        {
            auto level = 1.0e-6f;
            for (const auto* buffer : levels)
                for (int j = std::max (0, i - shortestFade); j < std::min (length, i + shortestFade); ++j)
                    level = std::max (level, std::abs (buffer->getSample (c, j)));
            worst = std::max (worst, std::abs (signal.getSample (c, i) - signal.getSample (c, i - 1)) / level);
        }
    return worst;
}

struct StepCase
{
    const char* parameter;
    float from;
    float to;
    std::vector<std::pair<const char*, float>> setup;
};

juce::AudioBuffer<float> renderWith (const StepCase& step, float startValue, std::optional<float> switchValue)
{
    TESKDynamicsAudioProcessor processor;
    for (const auto& [id, value] : step.setup)
        setParameter (processor, id, value);
    setParameter (processor, step.parameter, startValue);
    prepareQuietly (processor, fs, blockSize);
    return render (
        processor, testSignal(), [] { return blockSize; },
        [&] (int start)
        {
            if (switchValue && start == switchAt)
                setParameter (processor, step.parameter, *switchValue);
        });
}
} // namespace

// Stepping a level from one end of its range to the other mid-signal must not click.
//
// The bound, relative to the local level L (the loudest the two steady outputs or the stepped
// one get within 12 ms): held at either end, the output moves by at most r L per sample, where r
// is measured on those steady outputs (it is set by the test tones and the harmonics the
// settings add). Fading between the two over at least N = 12 ms, the shortest ramp the plug-in
// uses, adds at most |b - a| / N <= 2 L / N per sample. A factor of 2 covers the compressor and
// de-esser settling to the new level, which an ideal crossfade ignores (a +48 dB input step
// briefly overshoots, but its jumps stay in proportion to its level). So no jump may exceed
// 2 (r + 2 / N) L. An unsmoothed step would jump by |b - a| at once; each case first checks
// that such a step, spliced from the two steady outputs, would break the bound.
TEST (Clicks, SteppingALevelEndToEndNeverJumpsFurtherThanTheSignalCould)
{
    const std::vector<std::pair<const char*, float>> deEssing { { "voice_deess", 100.0f },
                                                                { "voice_deess_sensitivity", 100.0f },
                                                                { "voice_deess_focus", 2000.0f } };
    const std::vector<std::pair<const char*, float>> banksApart { { "pulse_output", -12.0f },
                                                                  { "pulse_threshold", -40.0f } };
    const std::vector<StepCase> cases {
        { "voice_input", -24.0f, 24.0f, {} },
        { "voice_input", 24.0f, -24.0f, {} },
        { "voice_output", -24.0f, 24.0f, {} },
        { "voice_output", 24.0f, -24.0f, {} },
        { "voice_mix", 0.0f, 100.0f, { { "voice_threshold", -40.0f }, { "voice_ratio", 20.0f } } },
        { "voice_character", 0.0f, 100.0f, { { "voice_threshold", -30.0f }, { "voice_ratio", 10.0f } } },
        { "voice_character", 100.0f, 0.0f, { { "voice_threshold", -30.0f }, { "voice_ratio", 10.0f } } },
        { "pulse_input", -24.0f, 24.0f, { { "mode", 1.0f } } },
        { "pulse_output", 24.0f, -24.0f, { { "mode", 1.0f } } },
        { "pulse_mix", 100.0f, 0.0f, { { "mode", 1.0f }, { "pulse_threshold", -40.0f }, { "pulse_ratio", 20.0f } } },
        { "pulse_character", 0.0f, 100.0f, { { "mode", 1.0f }, { "pulse_threshold", -30.0f } } },
        { "global_bypass", 0.0f, 1.0f, { { "voice_output", -18.0f } } },
        { "global_bypass", 1.0f, 0.0f, { { "voice_output", -18.0f } } },
        { "mode", 0.0f, 1.0f, banksApart },
        { "mode", 1.0f, 0.0f, banksApart },
        { "voice_deess_listen", 0.0f, 1.0f, deEssing },
        { "voice_deess_listen", 1.0f, 0.0f, deEssing },
        { "voice_deess_delta", 0.0f, 1.0f, deEssing },
        { "voice_deess_delta", 1.0f, 0.0f, deEssing },
    };

    constexpr int checkedUntil = switchAt + 24000;
    for (const auto& step : cases)
    {
        SCOPED_TRACE (std::string (step.parameter) + " " + std::to_string (step.from) + " to "
                      + std::to_string (step.to));

        const auto steadyA = renderWith (step, step.from, {});
        const auto steadyB = renderWith (step, step.to, {});
        const auto ownMovement = std::max (worstRelativeJump (steadyA, { &steadyA }, settled, settled + 12000),
                                           worstRelativeJump (steadyB, { &steadyB }, settled, settled + 12000));
        const auto bound = 2.0f * (ownMovement + 2.0f / shortestFade);

        auto spliced = steadyA;
        for (int c = 0; c < 2; ++c)
            spliced.copyFrom (c, switchAt, steadyB, c, switchAt, length - switchAt);
        const auto unsmoothed = worstRelativeJump (spliced, { &steadyA, &steadyB }, switchAt - 1, switchAt + 1);
        ASSERT_GT (unsmoothed, bound) << "an instant step between these ends would not show";

        const auto stepped = renderWith (step, step.from, step.to);
        const auto worst = worstRelativeJump (stepped, { &steadyA, &steadyB, &stepped }, switchAt - 1, checkedUntil);
        EXPECT_LE (worst, bound) << "the signal itself moves by up to " << ownMovement << " of its level per sample";
    }
}
