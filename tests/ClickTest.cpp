#include "TestSignals.h"

#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <set>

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

// The loudest |x| of any of `levels` within `shortestFade` samples either side of each sample of
// channel c: a sliding maximum, so long renders and many cases stay cheap.
std::vector<float> localLevel (const std::vector<const juce::AudioBuffer<float>*>& levels, int c)
{
    std::vector<float> loudest (static_cast<size_t> (length), 0.0f);
    for (const auto* buffer : levels)
        for (int i = 0; i < length; ++i)
            loudest[static_cast<size_t> (i)] =
                std::max (loudest[static_cast<size_t> (i)], std::abs (buffer->getSample (c, i)));

    std::vector<float> level (static_cast<size_t> (length));
    std::deque<int> window; // indices of a decreasing run of loudest values
    auto next = 0;
    for (int i = 0; i < length; ++i)
    {
        for (; next < std::min (length, i + shortestFade); ++next)
        {
            while (! window.empty()
                   && loudest[static_cast<size_t> (window.back())] <= loudest[static_cast<size_t> (next)])
                window.pop_back();
            window.push_back (next);
        }
        while (window.front() < i - shortestFade)
            window.pop_front();
        level[static_cast<size_t> (i)] = loudest[static_cast<size_t> (window.front())];
    }
    return level;
}

// The largest sample-to-sample jump of `signal` between `from` and `to`, as a fraction of the
// loudest any of `levels` gets within `shortestFade` samples either side of it.
float worstRelativeJump (const juce::AudioBuffer<float>& signal,
                         const std::vector<const juce::AudioBuffer<float>*>& levels, int from, int to)
{
    auto worst = 0.0f;
    for (int c = 0; c < signal.getNumChannels(); ++c)
    {
        const auto level = localLevel (levels, c);
        for (int i = from + 1; i < to; ++i)
            worst = std::max (worst, std::abs (signal.getSample (c, i) - signal.getSample (c, i - 1))
                                         / std::max (1.0e-6f, level[static_cast<size_t> (i)]));
    }
    return worst;
}

// What an unsmoothed step would give: the one steady output up to the step, the other after it.
juce::AudioBuffer<float> instantStep (const juce::AudioBuffer<float>& before, const juce::AudioBuffer<float>& after)
{
    auto spliced = before;
    for (int c = 0; c < 2; ++c)
        spliced.copyFrom (c, switchAt, after, c, switchAt, length - switchAt);
    return spliced;
}

struct StepCase
{
    juce::String parameter;
    float from;
    float to;
    std::vector<std::pair<const char*, float>> setup;
};

juce::AudioBuffer<float> renderWith (const StepCase& step, float startValue, std::optional<float> switchValue,
                                     const juce::AudioBuffer<float>& signal = testSignal())
{
    TESKDynamicsAudioProcessor processor;
    for (const auto& [id, value] : step.setup)
        setParameter (processor, id, value);
    setParameter (processor, step.parameter.toRawUTF8(), startValue);
    prepareQuietly (processor, fs, blockSize);
    return render (
        processor, signal, [] { return blockSize; },
        [&] (int start)
        {
            if (switchValue && start == switchAt)
                setParameter (processor, step.parameter.toRawUTF8(), *switchValue);
        });
}
} // namespace

// Stepping a parameter from one end of its range to the other mid-signal must not click.
//
// The bound, relative to the local level L (the loudest the two steady outputs or the stepped
// one get within 12 ms): held at either end, the output moves by at most r L per sample, where r
// is measured on those steady outputs (it is set by the test tones and the harmonics the
// settings add). Fading between the two over at least N = 12 ms, the shortest ramp the plug-in
// uses, adds at most |b - a| / N <= 2 L / N per sample. A factor of 2 covers the compressor and
// de-esser settling to the new level, which an ideal crossfade ignores (a +48 dB input step
// briefly overshoots, but its jumps stay in proportion to its level). So no jump may exceed
// 2 (r + 2 / N) L. An unsmoothed step would jump by |b - a| at once; a case whose two ends
// differ audibly first checks that such a step, spliced from the two steady outputs, would
// break the bound.
//
// Every parameter the processor lists is stepped both ways, in a setting where it is heard.
TEST (Clicks, SteppingAParameterEndToEndNeverJumpsFurtherThanTheSignalCould)
{
    using Settings = std::vector<std::pair<const char*, float>>;
    const Settings voiceCompressing { { "voice_threshold", -40.0f }, { "voice_ratio", 20.0f } };
    const Settings pulseCompressing { { "mode", 1.0f }, { "pulse_threshold", -40.0f }, { "pulse_ratio", 20.0f } };
    const Settings deEssing { { "voice_deess", 100.0f },
                              { "voice_deess_sensitivity", 100.0f },
                              { "voice_deess_focus", 2000.0f } };
    auto listening = deEssing;
    listening.emplace_back ("voice_deess_listen", 1.0f);
    const Settings banksApart { { "pulse_output", -12.0f }, { "pulse_threshold", -40.0f } };

    // The switches crossfade rather than glide; each is stepped both ways with the setting it needs.
    const std::map<juce::String, Settings> switches {
        { "global_bypass", { { "voice_output", -18.0f } } },
        { "mode", banksApart },
        { "voice_deess_listen", deEssing },
        { "voice_deess_delta", deEssing },
    };

    // The resonance suppressor and the de-esser work on bands of the 2 kHz tone, which moves by a
    // quarter of its level per sample, so even an instant step between their ends hides in that
    // movement under this measure; these cases still catch a click that stands out of it. The
    // one place they change the sound at once, the LISTEN view, has its own measure below.
    const std::set<juce::String> endsSoundAlike { "voice_resonance",         "voice_deess",
                                                  "voice_deess_sensitivity", "voice_deess_focus",
                                                  "voice_deess_sharpness",   "voice_deess_attack",
                                                  "voice_deess_release",     "voice_deess_max" };

    TESKDynamicsAudioProcessor processor;
    std::vector<StepCase> cases;
    for (auto* parameter : processor.getParameters())
    {
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const auto id = ranged.getParameterID();
        const auto range = ranged.getNormalisableRange();

        std::vector<Settings> settings;
        if (const auto found = switches.find (id); found != switches.end())
            settings = { found->second };
        else if (id.startsWith ("pulse_"))
            settings = { pulseCompressing };
        else if (id.startsWith ("voice_deess"))
            settings = { deEssing, listening };
        else
            settings = { voiceCompressing };

        for (const auto& setup : settings)
        {
            cases.push_back ({ id, range.start, range.end, setup });
            cases.push_back ({ id, range.end, range.start, setup });
        }
    }
    ASSERT_GE (cases.size(), 2u * 30u);

    constexpr int checkedUntil = switchAt + 24000;
    std::map<std::string, juce::AudioBuffer<float>> steadyRenders;
    for (const auto& step : cases)
    {
        std::string context;
        for (const auto& [id, value] : step.setup)
            context += " " + std::string (id) + "=" + std::to_string (value);
        SCOPED_TRACE (step.parameter.toStdString() + " " + std::to_string (step.from) + " to "
                      + std::to_string (step.to) + "," + context);

        // Each direction holds the same two ends, so each end is rendered once.
        const auto steady = [&] (float value) -> const juce::AudioBuffer<float>&
        {
            const auto key = step.parameter.toStdString() + context + " @" + std::to_string (value);
            auto found = steadyRenders.find (key);
            if (found == steadyRenders.end())
                found = steadyRenders.emplace (key, renderWith (step, value, {})).first;
            return found->second;
        };
        const auto& steadyA = steady (step.from);
        const auto& steadyB = steady (step.to);
        const auto ownMovement = std::max (worstRelativeJump (steadyA, { &steadyA }, settled, settled + 12000),
                                           worstRelativeJump (steadyB, { &steadyB }, settled, settled + 12000));
        const auto bound = 2.0f * (ownMovement + 2.0f / shortestFade);

        const auto spliced = instantStep (steadyA, steadyB);
        const auto unsmoothed = worstRelativeJump (spliced, { &steadyA, &steadyB }, switchAt - 1, switchAt + 1);
        if (endsSoundAlike.count (step.parameter) == 0)
        {
            EXPECT_GT (unsmoothed, bound) << "an instant step between these ends would not show";
        }

        const auto stepped = renderWith (step, step.from, step.to);
        const auto worst = worstRelativeJump (stepped, { &steadyA, &steadyB, &stepped }, switchAt - 1, checkedUntil);
        EXPECT_LE (worst, bound) << "the signal itself moves by up to " << ownMovement << " of its level per sample";
    }
}

// LISTEN plays the detector's bands weighted around the focus, so focus and sharpness reshape what
// is heard. On one steady tone that reshaping is only a change of its level, and the residual of
// the tone's own recursion, e[n] = y[n] - 2 cos(w) y[n-1] + y[n-2], is zero but for that change:
// a level gliding by at most L / N per sample leaves at most 4 L / N, a step leaves about its
// full size. So, relative to the local level and with the steady outputs' own residual r, no
// residual may exceed 2 (r + 4 / N); each case first checks that an instant step would.
TEST (Clicks, TheListenViewGlidesWhenFocusOrSharpnessMoves)
{
    struct ToneCase
    {
        StepCase step;
        double toneHz;
    };
    const std::vector<std::pair<const char*, float>> listening { { "voice_deess", 60.0f },
                                                                 { "voice_deess_listen", 1.0f } };
    const std::vector<ToneCase> cases {
        { { "voice_deess_focus", 12000.0f, 850.0f, listening }, 11000.0 },
        { { "voice_deess_focus", 850.0f, 12000.0f, listening }, 11000.0 },
        { { "voice_deess_sharpness", 0.0f, 100.0f, listening }, 5200.0 },
        { { "voice_deess_sharpness", 100.0f, 0.0f, listening }, 5200.0 },
    };

    for (const auto& [step, toneHz] : cases)
    {
        SCOPED_TRACE (step.parameter.toStdString() + " " + std::to_string (step.from) + " to "
                      + std::to_string (step.to));
        auto tone = sine (2, length, fs, toneHz, 0.1f);
        fadeIn (tone, 4800);
        const auto twoCos = static_cast<float> (2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * toneHz / fs));

        const auto worstResidual = [&] (const juce::AudioBuffer<float>& signal,
                                        const std::vector<const juce::AudioBuffer<float>*>& levels, int from, int to)
        {
            auto worst = 0.0f;
            for (int c = 0; c < 2; ++c)
            {
                const auto level = localLevel (levels, c);
                const auto* y = signal.getReadPointer (c);
                for (int i = std::max (from, 2); i < to; ++i)
                    worst = std::max (worst, std::abs (y[i] - twoCos * y[i - 1] + y[i - 2])
                                                 / std::max (1.0e-6f, level[static_cast<size_t> (i)]));
            }
            return worst;
        };

        const auto steadyA = renderWith (step, step.from, {}, tone);
        const auto steadyB = renderWith (step, step.to, {}, tone);
        const auto ownResidual = std::max (worstResidual (steadyA, { &steadyA }, settled, settled + 12000),
                                           worstResidual (steadyB, { &steadyB }, settled, settled + 12000));
        const auto bound = 2.0f * (ownResidual + 4.0f / shortestFade);

        const auto spliced = instantStep (steadyA, steadyB);
        ASSERT_GT (worstResidual (spliced, { &steadyA, &steadyB }, switchAt - 2, switchAt + 2), bound)
            << "an instant step between these ends would not show";

        const auto stepped = renderWith (step, step.from, step.to, tone);
        EXPECT_LE (worstResidual (stepped, { &steadyA, &steadyB, &stepped }, switchAt - 2, switchAt + 24000), bound)
            << "the steady outputs' own residual is up to " << ownResidual << " of their level";
    }
}
