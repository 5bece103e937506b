// Absurd but finite samples, the kind a broken file or an upstream plug-in gone wrong delivers:
// no state may become non-finite, and once they have passed the output and the meters must
// come back to what the same signal gives without them.

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int channels = 2;
constexpr int disturbedSamples = 48000; // the first second
constexpr int totalSamples = 4 * 48000;

// After the disturbed second the output has this long to come back.
constexpr double settleSeconds = 0.5;
constexpr float toleranceDb = 0.5f;
constexpr int windowSamples = 2400; // 50 ms

// A tone with hiss over it, steady enough to compare window by window, with sibilant energy for
// the de-esser and a peak for the resonance suppressor.
juce::AudioBuffer<float> steadySignal()
{
    auto signal = testing_signals::sine (channels, totalSamples, sampleRate, 440.0, 0.25f);
    const auto hiss = testing_signals::noise (channels, totalSamples, 0.05f, 7);
    for (int c = 0; c < channels; ++c)
        signal.addFrom (c, 0, hiss, c, 0, totalSamples);
    return signal;
}

// One way of spoiling the signal: apply edits the buffer in place, and name tells the cases apart
// in a failure's trace.
struct Disturbance
{
    const char* name;
    std::function<void (juce::AudioBuffer<float>&)> apply;
};

// These values all fit a float, whose largest is about 3.4e38, but their squares need not: 1e20
// squared is 1e40 and overflows to infinity, while 1e18 squared is 1e36 and does not. The 1e30
// case has opposite signs on the two channels, so they cancel in a sum. The single samples sit
// half a second in.
const std::vector<Disturbance> disturbances {
    { "one sample of 1e20", [] (auto& b) { b.setSample (0, 24000, 1e20f), b.setSample (1, 24000, 1e20f); } },
    { "one sample of 1e30", [] (auto& b) { b.setSample (0, 24000, -1e30f), b.setSample (1, 24000, 1e30f); } },
    { "a second of 1e18 noise",
      [] (auto& b)
      {
          const auto noise = testing_signals::noise (channels, disturbedSamples, 1e18f, 11);
          for (int c = 0; c < channels; ++c)
              b.copyFrom (c, 0, noise, c, 0, disturbedSamples);
      } },
};

// Parameter values by id, applied over the defaults, so an empty list tests the defaults
// themselves.
struct Setting
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};

const std::vector<Setting> settings {
    { "defaults", {} },
    { "character 50", { { "voice_character", 50.0f } } },
    { "PULSE character 50", { { "mode", 1.0f }, { "pulse_character", 50.0f } } },
    { "resonance 100", { { "voice_resonance", 100.0f } } },
    { "de-ess 60 with LISTEN", { { "voice_deess", 60.0f }, { "voice_deess_listen", 1.0f } } },
    { "de-ess 60 with DELTA", { { "voice_deess", 60.0f }, { "voice_deess_delta", 1.0f } } },
};

struct Meters
{
    float input, output, reduction;
};

// The whole output of one run, the meters as read at its end, and whether every reading along the
// way was finite.
struct Render
{
    juce::AudioBuffer<float> output;
    Meters settled {};
    bool metersStayedFinite = true;
};

// Builds a new processor for each run, so nothing a disturbance leaves in its state can reach the
// next run or the reference.
Render renderWith (const Setting& setting, const juce::AudioBuffer<float>& input)
{
    TESKDynamicsAudioProcessor processor;
    processor.setPlayConfigDetails (channels, channels, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    for (const auto& [id, value] : setting.values)
        testing_signals::setParameter (processor, id, value);

    Render render;
    const auto readMeters = [&processor] {
        return Meters { processor.inputLevelDb.load(), processor.outputLevelDb.load(),
                        processor.gainReductionDb.load() };
    };
    render.output = testing_signals::render (
        processor, input, [] { return blockSize; },
        [&] (int)
        {
            // Reading during the run as well as at its end catches a meter that goes non-finite
            // and then recovers.
            const auto meters = readMeters();
            if (! std::isfinite (meters.input) || ! std::isfinite (meters.output) || ! std::isfinite (meters.reduction))
                render.metersStayedFinite = false;
        });
    render.settled = readMeters();
    return render;
}

// Mean power of one window over all channels, in dB. The caller must keep start + windowSamples
// within the buffer. The squares are summed as doubles, and the floor of 1e-20 turns silence into
// -200 dB instead of the logarithm of zero.
float windowDb (const juce::AudioBuffer<float>& buffer, int start)
{
    auto sum = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = start; i < start + windowSamples; ++i)
            sum += static_cast<double> (buffer.getSample (c, i)) * buffer.getSample (c, i);
    return static_cast<float> (10.0 * std::log10 (std::max (sum / (windowSamples * buffer.getNumChannels()), 1e-20)));
}
} // namespace

TEST (HostileSignal, AbsurdSamplesLeaveNoTraceOnceTheyHavePassed)
{
    const auto clean = steadySignal();
    // 48000 + 0.5 * 48000 = 72000, so the comparison starts 1.5 s into the signal.
    const auto firstCompared = disturbedSamples + static_cast<int> (settleSeconds * sampleRate);

    for (const auto& setting : settings)
    {
        // One undisturbed run per setting serves all its disturbances.
        const auto reference = renderWith (setting, clean);

        for (const auto& disturbance : disturbances)
        {
            SCOPED_TRACE (std::string (setting.name) + ", " + disturbance.name);
            auto input = clean;
            disturbance.apply (input);
            const auto render = renderWith (setting, input);

            EXPECT_TRUE (render.metersStayedFinite);
            // Counts over the whole output, the disturbed second included, and reports one total
            // rather than a failure for each sample.
            auto nonFinite = 0;
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < totalSamples; ++i)
                    nonFinite += std::isfinite (render.output.getSample (c, i)) ? 0 : 1;
            EXPECT_EQ (nonFinite, 0);

            auto worstDb = 0.0f;
            auto worstAt = 0;
            // The windows lie end to end from 72000 to 192000, which makes 50 of them; a remainder
            // shorter than a window would be left out.
            for (int start = firstCompared; start + windowSamples <= totalSamples; start += windowSamples)
            {
                const auto difference = std::abs (windowDb (render.output, start) - windowDb (reference.output, start));
                if (! (difference <= worstDb))
                {
                    worstDb = difference;
                    worstAt = start;
                }
            }
            EXPECT_LE (worstDb, toleranceDb) << "worst at " << worstAt / sampleRate << " s";

            // By the final reading three undisturbed seconds have gone by, so a meter still held
            // by the disturbance fails here.
            EXPECT_NEAR (render.settled.input, reference.settled.input, toleranceDb);
            EXPECT_NEAR (render.settled.output, reference.settled.output, toleranceDb);
            EXPECT_NEAR (render.settled.reduction, reference.settled.reduction, toleranceDb);
        }
    }
}
