/*
 * Feeds synthetic signals with known answers to the loudness meter and compares its figures with
 * the EBU's published cases, and its true peak with libebur128's. Each measurement uses a new
 * meter: audio goes in through add, in one piece or block by block, and figures is read once at
 * the end. Most cases run at several sample rates and in mono and stereo, since the filters depend
 * on the rate and the loudness on the number of channels. The tolerances are the EBU's own where a
 * case comes from there, and far tighter against the library.
 */
#include "tools/delivery/LoudnessMeter.h"
#include "tests/TestSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A 1 kHz tone held at each level in turn, its phase running on across the changes, as the EBU
// loudness test sequences are built.
struct Segment
{
    // The tone's peak relative to full scale, not its RMS: -20 gives an amplitude of 0.1.
    double levelDb;
    double seconds;
};

// Plays the segments into one meter without a pause, so that gating and range see them as a single
// programme. Blocks end at segment borders, which means they are not all of the same length.
render::LoudnessFigures measureTone (int channels, double sampleRate, const std::vector<Segment>& segments)
{
    constexpr int blockSize = 4096;
    render::LoudnessMeter meter (channels, sampleRate);
    juce::AudioBuffer<float> block (channels, blockSize);
    // Counts across all segments, while done below starts again in each. The phase is taken from
    // this one, so a change of level brings no jump in phase and no click that would add loudness
    // of its own.
    juce::int64 position = 0;
    for (const auto& segment : segments)
    {
        const auto amplitude = std::pow (10.0, segment.levelDb / 20.0);
        // Rounded, because a product that came out a hair below a whole number would otherwise
        // lose a sample.
        const auto length = static_cast<juce::int64> (std::llround (segment.seconds * sampleRate));
        for (juce::int64 done = 0; done < length;)
        {
            // The last block of a segment takes what is left: 20 seconds at 44100 Hz are 882000
            // samples, 215 full blocks and one of 1360.
            const auto count = static_cast<int> (std::min<juce::int64> (blockSize, length - done));
            for (int i = 0; i < count; ++i)
            {
                // Worked out anew from the sample's position instead of adding up a step, so that
                // no rounding error builds up over a long sequence.
                const auto phase =
                    2.0 * juce::MathConstants<double>::pi * 1000.0 * static_cast<double> (position + i) / sampleRate;
                for (int c = 0; c < channels; ++c)
                    block.setSample (c, i, static_cast<float> (amplitude * std::sin (phase)));
            }
            meter.add (block, 0, count);
            done += count;
            position += count;
        }
    }
    return meter.figures();
}

const double sampleRates[] = { 44100.0, 48000.0, 96000.0 };
const int layouts[] = { 1, 2 };

// BS.1770 sums the channels' powers, so a mono file is one channel and reads 3 dB below the same
// signal on both channels of a pair.
double layoutOffset (int channels)
{
    // The offset is -3.01 dB: the tone at -23 dBFS reads -23 LUFS on a pair and about -26 LUFS as
    // a single channel.
    return channels == 1 ? -10.0 * std::log10 (2.0) : 0.0;
}
} // namespace

// EBU Tech 3341 cases 1 to 4: integrated loudness with its absolute and relative gates.
TEST (LoudnessMeter, IntegratedLoudnessOfTheEbuCases)
{
    struct Case
    {
        const char* name;
        std::vector<Segment> segments;
        double expectedLufs;
    };
    // The numbers show whether the gates work. In the third case an ungated mean over all 80
    // seconds would read about -24.2 LUFS, well outside the tolerance. The relative gate lies 10
    // LU below that, near -34.2, and so drops the -36 parts and leaves -23. In the last case the
    // -72 parts fall below the absolute gate at -70 LUFS as well.
    const Case cases[] = {
        { "-23 dBFS", { { -23.0, 20.0 } }, -23.0 },
        { "-33 dBFS", { { -33.0, 20.0 } }, -33.0 },
        { "relative gate", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, -23.0 },
        { "absolute gate",
          { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } },
          -23.0 },
    };
    for (const auto rate : sampleRates)
        for (const auto channels : layouts)
            for (const auto& c : cases)
            {
                SCOPED_TRACE (testing::Message() << c.name << ", " << rate << " Hz, " << channels << " channels");
                // Tech 3341 allows 0.1 LU either way.
                EXPECT_NEAR (measureTone (channels, rate, c.segments).integratedLufs,
                             c.expectedLufs + layoutOffset (channels), 0.1);
            }
}

// EBU Tech 3342 cases 1 to 4.
TEST (LoudnessMeter, LoudnessRangeOfTheEbuCases)
{
    struct Case
    {
        std::vector<Segment> segments;
        // Needs no offset for mono: a range is a difference, and a shift of 3 dB in every level
        // cancels out.
        double expectedLu;
    };
    // With two levels the range is simply the distance between them. In the last case the quietest
    // parts must not count: the mean is about -26.7 LUFS, the range's gate lies 20 LU below it,
    // and -50 falls under that, leaving -35 to -20, which is 15 LU.
    const Case cases[] = {
        { { { -20.0, 20.0 }, { -30.0, 20.0 } }, 10.0 },
        { { { -20.0, 20.0 }, { -15.0, 20.0 } }, 5.0 },
        { { { -40.0, 20.0 }, { -20.0, 20.0 } }, 20.0 },
        { { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } }, 15.0 },
    };
    for (const auto rate : sampleRates)
        for (const auto channels : layouts)
            for (const auto& c : cases)
            {
                SCOPED_TRACE (testing::Message()
                              << c.expectedLu << " LU, " << rate << " Hz, " << channels << " channels");
                // Tech 3342 allows 1 LU either way.
                EXPECT_NEAR (measureTone (channels, rate, c.segments).rangeLu, c.expectedLu, 1.0);
            }
}

// EBU Tech 3341 cases 16 to 19: tones whose peaks fall between the samples.
TEST (LoudnessMeter, TruePeaksBetweenTheSamples)
{
    struct Case
    {
        // Given as a fraction of the sample rate, so the samples fall on the same points of the
        // wave at each rate.
        double cyclesPerSample;
        // Chosen so that the samples straddle the crest evenly. At a quarter of the rate and 45
        // degrees they all sit at 0.707 of the peak, 3 dB below it; at an eighth and 67.5 degrees
        // the nearest reach 0.924, only 0.69 dB below.
        double phaseDegrees;
        // The true peak of the continuous tone. At 3.0 its amplitude is 1.41 while the samples
        // stay just under 1.0: a peak over full scale that no single sample shows.
        double peakDb;
    };
    const Case cases[] = {
        { 1.0 / 4.0, 45.0, -6.0 },
        { 1.0 / 6.0, 60.0, -6.0 },
        { 1.0 / 8.0, 67.5, -6.0 },
        { 1.0 / 4.0, 45.0, 3.0 },
    };
    for (const auto rate : sampleRates)
        for (const auto channels : layouts)
            for (const auto& c : cases)
            {
                SCOPED_TRACE (testing::Message() << "fs x " << c.cyclesPerSample << " at " << c.peakDb << " dBTP, "
                                                 << rate << " Hz, " << channels << " channels");
                const auto length = static_cast<int> (rate);
                // Faded in over a tenth of a second: an abrupt start rings in the interpolation
                // filter and reads as a peak the tone does not have.
                const auto fade = length / 10;
                const auto amplitude = std::pow (10.0, c.peakDb / 20.0);
                juce::AudioBuffer<float> tone (channels, length);
                for (int i = 0; i < length; ++i)
                {
                    // Half a cosine, rising from 0 at the first sample through 0.5 in the middle
                    // of the fade to 1 at its end, with no corner at either end.
                    const auto envelope =
                        i < fade ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / fade) : 1.0;
                    const auto value = amplitude * envelope
                                       * std::sin (2.0 * juce::MathConstants<double>::pi * c.cyclesPerSample * i
                                                   + c.phaseDegrees * juce::MathConstants<double>::pi / 180.0);
                    for (int channel = 0; channel < channels; ++channel)
                        tone.setSample (channel, i, static_cast<float> (value));
                }
                render::LoudnessMeter meter (channels, rate);
                meter.add (tone, 0, length);
                const auto figures = meter.figures();
                // Tech 3341 allows +0.2 and -0.4 dB.
                EXPECT_LE (figures.truePeakDb, c.peakDb + 0.2);
                EXPECT_GE (figures.truePeakDb, c.peakDb - 0.4);
                // Makes sure the case tests interpolation at all. The closest samples come to 0.69
                // dB below the peak, so a margin of 0.5 holds for each of the tones.
                EXPECT_LT (figures.samplePeakDb, c.peakDb - 0.5) << "the samples themselves miss the peak";
            }
}

// Two seconds of zeros are long enough to fill gating blocks, so the result comes from the gate
// and not from a lack of audio.
TEST (LoudnessMeter, SilenceHasNoIntegratedLoudness)
{
    juce::AudioBuffer<float> silence (2, 48000 * 2);
    silence.clear();
    render::LoudnessMeter meter (2, 48000.0);
    meter.add (silence, 0, silence.getNumSamples());
    const auto figures = meter.figures();
    // isinf accepts either sign, so the sign is checked separately: silence has to read minus
    // infinity, not some very low number.
    EXPECT_TRUE (std::isinf (figures.integratedLufs) && figures.integratedLufs < 0.0);
    EXPECT_TRUE (std::isinf (figures.truePeakDb) && figures.truePeakDb < 0.0);
}

// The true peak is read by an interpolator of our own for speed; it must read what libebur128's
// own does, on material whose peaks fall between the samples and across the block boundaries.
TEST (LoudnessMeter, TruePeakReadsWhatLibebur128Reads)
{
    struct Material
    {
        const char* name;
        // A plain function pointer, which lambdas without captures convert to. The material is
        // made anew for each rate and channel count.
        juce::AudioBuffer<float> (*make) (int channels, int samples, double sampleRate);
    };
    const Material materials[] = {
        { "full-scale noise",
          [] (int channels, int samples, double) { return testing_signals::noise (channels, samples, 1.0f, 7); } },
        { "square wave",
          [] (int channels, int samples, double rate)
          {
              juce::AudioBuffer<float> buffer (channels, samples);
              // Not a whole number of samples, about 48.14 at 48000 Hz, so the edges drift against
              // the sample grid and the overshoot between samples keeps changing.
              const auto period = rate / 997.0;
              // The second channel runs three samples ahead of the first, so the two are not
              // copies of each other.
              for (int c = 0; c < channels; ++c)
                  for (int i = 0; i < samples; ++i)
                      buffer.setSample (c, i, std::fmod (i + c * 3, period) < period / 2.0 ? 0.9f : -0.9f);
              return buffer;
          } },
        { "clipped drums",
          [] (int channels, int samples, double rate)
          {
              auto drums = testing_signals::drumHits (channels, samples, rate, 9001, 4.0f);
              // Cutting at full scale leaves flat tops, and the curve drawn through those can rise
              // above 1.0 although no sample does.
              for (int c = 0; c < channels; ++c)
                  for (int i = 0; i < samples; ++i)
                      drums.setSample (c, i, std::clamp (drums.getSample (c, i), -1.0f, 1.0f));
              return drums;
          } },
        { "quiet tone at fs/4",
          [] (int channels, int samples, double)
          {
              juce::AudioBuffer<float> buffer (channels, samples);
              // The samples take the values 0.00707, 0.00707, -0.00707, -0.00707 in turn, 3 dB
              // under a peak of 0.01 that is never sampled.
              for (int c = 0; c < channels; ++c)
                  for (int i = 0; i < samples; ++i)
                      buffer.setSample (
                          c, i,
                          static_cast<float> (0.01 * std::sin (juce::MathConstants<double>::pi * (i / 2.0 + 0.25))));
              return buffer;
          } },
    };
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto channels : layouts)
            for (const auto& material : materials)
            {
                SCOPED_TRACE (testing::Message()
                              << material.name << ", " << rate << " Hz, " << channels << " channels");
                const auto audio = material.make (channels, static_cast<int> (rate / 4), rate);

                ebur128_state* reference = ebur128_init (static_cast<unsigned int> (channels),
                                                         static_cast<unsigned long> (rate), EBUR128_MODE_TRUE_PEAK);
                ASSERT_NE (reference, nullptr);
                // The library takes interleaved frames while the buffer keeps its channels apart:
                // in stereo, sample 5 of channel 1 goes to index 11.
                std::vector<float> frames (static_cast<size_t> (audio.getNumSamples() * channels));
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    for (int c = 0; c < channels; ++c)
                        frames[static_cast<size_t> (i * channels + c)] = audio.getSample (c, i);
                ebur128_add_frames_float (reference, frames.data(), static_cast<size_t> (audio.getNumSamples()));
                auto expected = 0.0;
                // The library reports each channel by itself and as a linear amplitude. The meter
                // gives one figure in decibels for all channels, so the largest is kept here and
                // converted in the comparison below.
                for (unsigned int c = 0; c < static_cast<unsigned int> (channels); ++c)
                {
                    auto value = 0.0;
                    ebur128_true_peak (reference, c, &value);
                    expected = std::max (expected, value);
                }
                ebur128_destroy (&reference);

                // Blocks of an odd length, so that the interpolator's history crosses their edges.
                render::LoudnessMeter meter (channels, rate);
                // At 48000 Hz the 12000 samples go in as three blocks of 3001 and one of 2997. The
                // library got them all in one call, so an interpolator that forgot its history at
                // a block edge would read differently.
                for (int start = 0; start < audio.getNumSamples(); start += 3001)
                    meter.add (audio, start, std::min (3001, audio.getNumSamples() - start));
                EXPECT_NEAR (meter.figures().truePeakDb, 20.0 * std::log10 (expected), 0.001);
            }
}
