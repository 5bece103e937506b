#include "tools/delivery/TruePeakLimiter.h"
#include "tests/TestSignals.h"
#include "tools/delivery/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
// The gain curve is read from a second channel held at this constant level: it never reaches the
// ceiling itself, and the limiter treats both channels alike.
constexpr float probeLevel = 1.0e-3f;

float gainFor (double db)
{
    return static_cast<float> (std::pow (10.0, db / 20.0));
}

// Runs the whole signal through as the renderer does: the look-ahead's latency dropped at the
// start and made up with zeros at the end.
juce::AudioBuffer<float> limit (const juce::AudioBuffer<float>& input, double gainDb, double ceilingDb,
                                render::TruePeakLimiter& limiter)
{
    const auto channels = input.getNumChannels();
    limiter.prepare ({ sampleRate, channels, gainDb, ceilingDb }, 512);
    const auto latency = limiter.getLatencySamples();
    juce::AudioBuffer<float> work (channels, input.getNumSamples() + latency);
    work.clear();
    for (int c = 0; c < channels; ++c)
        work.copyFrom (c, 0, input, c, 0, input.getNumSamples());
    for (int start = 0; start < work.getNumSamples(); start += 512)
        limiter.process (work, start, std::min (512, work.getNumSamples() - start));
    juce::AudioBuffer<float> output (channels, input.getNumSamples());
    for (int c = 0; c < channels; ++c)
        output.copyFrom (c, 0, work, c, latency, input.getNumSamples());
    return output;
}

juce::AudioBuffer<float> withProbe (const juce::AudioBuffer<float>& mono)
{
    juce::AudioBuffer<float> pair (2, mono.getNumSamples());
    pair.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    juce::FloatVectorOperations::fill (pair.getWritePointer (1), probeLevel, pair.getNumSamples());
    return pair;
}

juce::AudioBuffer<float> square (int samples, double frequency)
{
    juce::AudioBuffer<float> buffer (1, samples);
    const auto period = sampleRate / frequency;
    for (int i = 0; i < samples; ++i)
        buffer.setSample (0, i, std::fmod (i, period) < period / 2.0 ? 1.0f : -1.0f);
    return buffer;
}

juce::AudioBuffer<float> clippedDrums (int samples)
{
    auto drums = testing_signals::drumHits (1, samples, sampleRate, 12000, 3.0f);
    for (int i = 0; i < samples; ++i)
        drums.setSample (0, i, std::clamp (drums.getSample (0, i), -1.0f, 1.0f));
    return drums;
}

juce::AudioBuffer<float> quarterRateSine (int samples)
{
    // Every sample at full scale, the peaks between them 3 dB higher.
    juce::AudioBuffer<float> buffer (1, samples);
    for (int i = 0; i < samples; ++i)
        buffer.setSample (
            0, i, static_cast<float> (std::sqrt (2.0) * std::sin (juce::MathConstants<double>::pi * (i / 2.0 + 0.25))));
    return buffer;
}

double truePeakDb (const juce::AudioBuffer<float>& audio)
{
    render::LoudnessMeter meter (audio.getNumChannels(), sampleRate);
    meter.add (audio, 0, audio.getNumSamples());
    return meter.figures().truePeakDb;
}
} // namespace

TEST (TruePeakLimiter, HoldsHostileMaterialUnderTheCeilingWithoutAStepInTheGain)
{
    const auto length = static_cast<int> (sampleRate * 2);
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> signal;
        double gainDb;
    };
    const Case cases[] = {
        { "full-scale square", square (length, 997.0), 6.0 },
        { "clipped drums", clippedDrums (length), 12.0 },
        { "full-scale noise", testing_signals::noise (1, length, 1.0f), 3.0 },
        { "quarter-rate sine", quarterRateSine (length), 0.0 },
    };
    for (const auto ceilingDb : { -1.0, -2.0, 0.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << ", ceiling " << ceilingDb << " dBTP");
            render::TruePeakLimiter limiter;
            const auto output = limit (withProbe (c.signal), c.gainDb, ceilingDb, limiter);

            // Measured by libebur128's own 4x interpolation, not the limiter's.
            juce::AudioBuffer<float> limited (1, output.getNumSamples());
            limited.copyFrom (0, 0, output, 0, 0, output.getNumSamples());
            EXPECT_LE (truePeakDb (limited), ceilingDb);
            EXPECT_GT (limiter.getLargestReductionDb(), 1.0f) << "the case must need limiting";

            // The gain curve, from the probe channel: it may fall by its whole range over the 1.5 ms
            // look-ahead and no faster.
            const auto probeGain = gainFor (c.gainDb) * probeLevel;
            const auto attackSamples = sampleRate * 0.0015;
            auto largestStep = 0.0f;
            for (int i = 1; i < output.getNumSamples(); ++i)
                largestStep = std::max (largestStep,
                                        std::abs (output.getSample (1, i) - output.getSample (1, i - 1)) / probeGain);
            EXPECT_LE (largestStep, 1.0 / attackSamples);
        }
}

TEST (TruePeakLimiter, BelowTheCeilingIsTheInputTimesTheGainExactly)
{
    // A tone with one burst in the middle: exact before the burst reaches the look-ahead and again
    // once the release has brought the gain back to 1.
    const auto length = static_cast<int> (sampleRate * 3);
    auto signal = testing_signals::sine (2, length, sampleRate, 440.0, 0.25f);
    const auto burst = length / 3;
    for (int i = burst; i < burst + 480; ++i)
        for (int c = 0; c < 2; ++c)
            signal.setSample (c, i, signal.getSample (c, i) * 4.0f);

    constexpr double gainDb = 4.5;
    render::TruePeakLimiter limiter;
    const auto output = limit (signal, gainDb, -1.0, limiter);
    ASSERT_GT (limiter.getLargestReductionDb(), 3.0f);

    const auto gain = gainFor (gainDb);
    const auto untouched = [&] (int from, int to)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = from; i < to; ++i)
                if (output.getSample (c, i) != signal.getSample (c, i) * gain)
                    return i;
        return -1;
    };
    EXPECT_EQ (untouched (0, burst - 200), -1) << "changed before the burst";
    const auto late = untouched (burst + static_cast<int> (sampleRate), length);
    EXPECT_EQ (late, -1) << "not back to the gain after release: " << output.getSample (0, late) << " for "
                         << signal.getSample (0, late) * gain;
    EXPECT_NE (untouched (burst, burst + 480), -1) << "the burst went through unlimited";
}

TEST (TruePeakLimiter, LatencyIsTheLookAheadAndIsCompensated)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        render::TruePeakLimiter limiter;
        limiter.prepare ({ rate, 1, 0.0, -1.0 }, 512);
        EXPECT_GE (limiter.getLatencySamples(), static_cast<int> (0.0015 * rate));
        EXPECT_LT (limiter.getLatencySamples(), static_cast<int> (0.0015 * rate) + 32);
    }

    // An impulse train comes out where it went in, scaled by the gain alone.
    juce::AudioBuffer<float> clicks (1, 4800);
    clicks.clear();
    for (int i = 100; i < 4800; i += 700)
        clicks.setSample (0, i, 0.1f);
    render::TruePeakLimiter limiter;
    const auto output = limit (clicks, 6.0, -1.0, limiter);
    ASSERT_EQ (output.getNumSamples(), clicks.getNumSamples());
    for (int i = 0; i < clicks.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (0, i), clicks.getSample (0, i) * gainFor (6.0)) << "at sample " << i;
}

TEST (TruePeakLimiter, ReadsInAdvanceTheGainAtWhichItStartsToWork)
{
    constexpr double ceilingDb = -1.0;
    const auto length = static_cast<int> (sampleRate / 2);
    // Its only peaks lie between its last samples and the silence after them.
    juce::AudioBuffer<float> endingLoud (1, length);
    endingLoud.clear();
    for (int i = length - 3; i < length; ++i)
        endingLoud.setSample (0, i, i % 2 == 0 ? 1.0f : -1.0f);
    // Clicks, each alone in the interpolators' reach; the loudest comes in a run of blocks shorter
    // than that reach (see the block sizes below) and is read only after they have passed.
    juce::AudioBuffer<float> clicks (1, length);
    clicks.clear();
    for (int i = 1000; i < length; i += 997)
        clicks.setSample (0, i, 0.5f);
    clicks.setSample (0, 20 * 640 + 525, -0.9f);
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> signal;
    };
    const Case cases[] = {
        { "full-scale square", square (length, 997.0) },
        { "clipped drums", clippedDrums (length) },
        { "stereo noise", testing_signals::noise (2, length, 0.5f) },
        { "quarter-rate sine", quarterRateSine (length) },
        { "loud at the very end", endingLoud },
        { "lone clicks", clicks },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto channels = c.signal.getNumChannels();
        const auto settingsAt = [&] (double gainDb) -> render::TruePeakLimiter::Settings {
            return { sampleRate, channels, gainDb, ceilingDb };
        };

        // Read as the renderer reads it: the zeros after the end included, in blocks of uneven
        // sizes, some shorter than the interpolators' reach.
        render::TruePeakLimiter reader;
        reader.prepare (settingsAt (0.0), 512);
        juce::AudioBuffer<float> fed (channels, length + reader.getLatencySamples());
        fed.clear();
        for (int channel = 0; channel < channels; ++channel)
            fed.copyFrom (channel, 0, c.signal, channel, 0, length);
        const int sizes[] = { 3, 7, 512, 3, 3, 3, 3, 3, 3, 100 };
        for (int start = 0, block = 0; start < fed.getNumSamples(); ++block)
        {
            const auto count = std::min (sizes[block % 10], fed.getNumSamples() - start);
            reader.readPeaks (fed, start, count);
            start += count;
        }
        const auto peak = reader.getLoudestPeak();

        // The highest gain at which it promises rest, to a ten-thousandth of a dB.
        auto restingDb = -40.0;
        auto limitingDb = 40.0;
        ASSERT_TRUE (render::TruePeakLimiter::staysAtRest (peak, settingsAt (restingDb)));
        ASSERT_FALSE (render::TruePeakLimiter::staysAtRest (peak, settingsAt (limitingDb)));
        while (limitingDb - restingDb > 1.0e-4)
        {
            const auto middle = (restingDb + limitingDb) / 2.0;
            (render::TruePeakLimiter::staysAtRest (peak, settingsAt (middle)) ? restingDb : limitingDb) = middle;
        }

        // There the output is the input times the gain, sample for sample; a hundredth of a dB
        // higher the limiter works, so no peak was read louder than the limiter finds it.
        render::TruePeakLimiter resting;
        const auto output = limit (c.signal, restingDb, ceilingDb, resting);
        EXPECT_EQ (resting.getLargestReductionDb(), 0.0f);
        const auto gain = gainFor (restingDb);
        auto exact = true;
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < length; ++i)
                exact = exact && output.getSample (channel, i) == c.signal.getSample (channel, i) * gain;
        EXPECT_TRUE (exact) << "not the input times the gain at " << restingDb << " dB";

        render::TruePeakLimiter working;
        limit (c.signal, restingDb + 0.01, ceilingDb, working);
        EXPECT_GT (working.getLargestReductionDb(), 0.0f) << "at " << restingDb + 0.01 << " dB";
    }
}
