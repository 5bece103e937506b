/*
 * Checks the chain that brings a recording to a target loudness: the arithmetic that picks the
 * next gain, the temporary audio store, and the pass that applies a gain and measures the result.
 * The gain tests feed in made-up readings and compare numbers. The storage and pass tests push a
 * generated signal through and compare it with the source sample by sample, so a shift, a gap or a
 * swapped channel shows up. Audio enters and leaves the pass through callbacks, which lets the
 * test supply and collect it in memory.
 */
#include "tests/TestSignals.h"
#include "tools/delivery/GainModel.h"
#include "tools/delivery/LevelPass.h"
#include "tools/delivery/ScratchAudio.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;

// Gives a path and creates nothing; the test makes the folder and deletes it. The random 64-bit
// suffix keeps runs at the same time from sharing one.
juce::File scratchFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("tesk-delivery-test-" + juce::String::toHexString (juce::Random().nextInt64()));
}

// Values stay within -0.5 to 0.5 and repeat every 143 samples, since 7 * 143 = 1001. Channel 0
// counts in multiples of 7 and channel 1 lies 3 above one, so the two never hold the same value
// and a swap cannot pass.
juce::AudioBuffer<float> ramp (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, static_cast<float> ((i * 7 + c * 3) % 1001) / 1000.0f - 0.5f);
    return buffer;
}
} // namespace

TEST (GainModel, WithoutLimitingTheNextGainIsThePlainCorrection)
{
    // The pass read exactly the gain's worth louder: nothing was limited.
    EXPECT_DOUBLE_EQ (render::gain_model::gainFromOnePass (-30.0, 10.0, -20.0, 0.0, -16.0), 14.0);
    // The limiter reached 3 dB here, yet -30 + 10 still read -20, so no loudness was lost and the
    // answer stays 14.
    EXPECT_DOUBLE_EQ (render::gain_model::gainFromOnePass (-30.0, 10.0, -20.0, 3.0, -16.0), 14.0);
}

TEST (GainModel, WithLimitingItAsksForMoreThanThePlainCorrectionAndLandsTheModelOnTarget)
{
    // 10 dB of gain read -21 LUFS from -30: the limiter, reaching 4 dB, took 1 LU.
    const auto gain = render::gain_model::gainFromOnePass (-30.0, 10.0, -21.0, 4.0, -16.0);
    // The plain correction would be 10 + 5 = 15, but more gain also means more loss, so it would
    // fall short.
    EXPECT_GT (gain, 15.0);
    // A limiter that reaches 4 dB at 10 dB of gain starts to act at 6 dB.
    const auto idle = 10.0 - 4.0;
    // The curve passes through the reading: at 10 dB the ratio is 1 and the loss 1 LU. A gain of
    // 22 solves it: (16 / 4)^1.5 = 8, and -30 + 22 - 8 = -16.
    const auto loss = 1.0 * std::pow ((gain - idle) / 4.0, 1.5);
    EXPECT_NEAR (-30.0 + gain - loss, -16.0, 1.0e-4);
}

TEST (GainModel, SecantSlopeIsClampedBetweenATenthAndOne)
{
    struct Case
    {
        double gainA, lufsA, gainB, lufsB, slope;
    };
    // The slope is the rise in loudness over the rise in gain, so the first row is 1 / 2. The
    // second would be 3 / 2 without the upper bound, and the last would divide by zero.
    const Case cases[] = {
        { 0.0, -20.0, 2.0, -19.0, 0.5 }, // half of the gain came through
        { 0.0, -20.0, 2.0, -17.0, 1.0 }, // more than all of it: held at one
        { 0.0, -20.0, 2.0, -20.0, 0.1 }, // none of it: held at a tenth
        { 3.0, -20.0, 3.0, -18.0, 1.0 }, // the same gain twice: no slope to read
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (render::gain_model::secantSlope (c.gainA, c.lufsA, c.gainB, c.lufsB), c.slope);
}

TEST (ScratchAudio, ReadsBackWhatWasAppendedAcrossItsLongReads)
{
    const auto folder = scratchFolder();
    ASSERT_TRUE (folder.createDirectory());
    {
        // Longer than two of its reads, appended in blocks of an odd size.
        const auto length = 70001;
        const auto audio = ramp (2, length);
        juce::String error;
        auto scratch = render::ScratchAudio::create (folder.getChildFile ("out.wav"), 2, error);
        ASSERT_NE (scratch, nullptr) << error;
        // 70001 is 210 blocks of 333 and a last one of 71, so a short final append is covered too.
        for (int start = 0; start < length; start += 333)
            ASSERT_TRUE (scratch->append (audio, start, std::min (333, length - start)).wasOk());
        ASSERT_TRUE (scratch->finishWriting().wasOk());
        EXPECT_EQ (scratch->getLengthInSamples(), length);

        // Stays false throughout, so the failure expected at the end comes from the length and not
        // from a stop.
        std::atomic<bool> stop { false };
        render::ScratchAudio::Follower follower (*scratch, stop);
        juce::AudioBuffer<float> read (2, 1000);
        juce::AudioBuffer<float> followed (2, 1000);
        // The reads from 32000 and 32268 run across sample 32768, the one from 65000 across 65536,
        // and the last jumps back to near the start, so reading must not depend on going forwards.
        for (const auto start : { 0, 32000, 32768 - 500, 65000, length - 1000, 5 })
        {
            ASSERT_TRUE (scratch->read (read, start, 1000).wasOk());
            ASSERT_TRUE (follower.read (followed, start, 1000).wasOk());
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 1000; ++i)
                {
                    ASSERT_EQ (read.getSample (c, i), audio.getSample (c, start + i)) << start;
                    ASSERT_EQ (followed.getSample (c, i), audio.getSample (c, start + i)) << start;
                }
        }
        // Past what was written, the follower fails instead of waiting.
        EXPECT_TRUE (follower.read (followed, length - 10, 20).failed());
    }
    // The scratch file goes with its object.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    folder.deleteRecursively();
}

TEST (LevelPass, WhereTheLimiterRestsTheResultIsTheInputTimesTheGainInLine)
{
    // 96017 samples, an odd number, so no even block size divides it and the end of the signal
    // needs a short block.
    const auto length = static_cast<int> (sampleRate * 2) + 17;
    const auto audio = testing_signals::drumHits (2, length, sampleRate, 12000, 0.1f);
    constexpr double gainDb = 6.0;
    const render::LevelPass pass ({ length, sampleRate, 2, 512, -1.0 },
                                  [&] (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
                                  {
                                      // Here start is a position in the whole signal, while the
                                      // block is filled from its own sample 0.
                                      for (int c = 0; c < 2; ++c)
                                          buffer.copyFrom (c, 0, audio, c, static_cast<int> (start), numSamples);
                                      return juce::Result::ok();
                                  });
    juce::AudioBuffer<float> written (2, length);
    int writtenLength = 0;
    const render::WriteBlock write = [&] (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
    {
        // In this callback start is an offset into the block handed over, so the place in the
        // result has to be counted separately.
        for (int c = 0; c < 2; ++c)
            written.copyFrom (c, writtenLength, buffer, c, start, numSamples);
        writtenLength += numSamples;
        return juce::Result::ok();
    };
    render::PassResult result;
    ASSERT_TRUE (pass.run (gainDb, &write, nullptr, {}, {}, result).wasOk());
    ASSERT_EQ (writtenLength, length);
    // The comparison below holds only if the limiter never acted, so this is checked first.
    EXPECT_EQ (result.limiterLargestDb, 0.0f);
    const auto gain = static_cast<float> (std::pow (10.0, gainDb / 20.0));
    // Sample i is held against sample i with no offset, so any delay the pass left in its output
    // would fail here. The factor for 6 dB is about 1.995.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            ASSERT_FLOAT_EQ (written.getSample (c, i), audio.getSample (c, i) * gain) << i;

    // A trial reads the same loudness without writing.
    render::PassResult trial;
    ASSERT_TRUE (pass.run (gainDb, nullptr, nullptr, {}, {}, trial).wasOk());
    // Compared exactly: both runs must measure the same samples in the same way, whether or not a
    // writer is given.
    EXPECT_EQ (trial.figures.integratedLufs, result.figures.integratedLufs);
}
