/*
 * Drives ResonanceSuppressor on its own, without the processor, and checks both the audio and the
 * internal state it exposes. The tests prepare a stage, push noise, sine or silence through it in
 * blocks, and then read the smoothed amount and the gain per band. The stage works in place and
 * carries its state from block to block, so tests that compare input with output copy the input
 * first, and successive renders continue one another in time.
 */
#include "processor/stages/ResonanceSuppressor.h"
#include "CoreRig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
constexpr double sampleRate = 48000.0;
// Also the size announced to prepare, so no block passed to process may be longer.
constexpr int blockSize = 512;

using testing_signals::samplesFor;

// Runs the stage over the whole buffer in host-sized blocks.
void render (ResonanceSuppressor& stage, juce::AudioBuffer<float>& buffer, float resonancePercent)
{
    const auto total = buffer.getNumSamples();
    for (int start = 0; start < total; start += blockSize)
    {
        const auto n = std::min (blockSize, total - start);
        // A view into the caller's samples from `start` on, not a copy: what the stage writes
        // lands directly in `buffer`.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        stage.process (block, buffer.getNumChannels(), n, { resonancePercent });
    }
}

// Lets time pass with no input while the amount stays where the caller wants it. The output is
// thrown away; only the state of the stage matters afterwards.
void renderSilence (ResonanceSuppressor& stage, int numSamples, float resonancePercent)
{
    juce::AudioBuffer<float> silence (1, numSamples);
    silence.clear();
    render (stage, silence, resonancePercent);
}
} // namespace

TEST (ResonanceSuppressor, OffFromPreparationLeavesTheSignalBitIdentical)
{
    ResonanceSuppressor stage;
    stage.prepare ({ sampleRate, blockSize });

    // Noise with a strong tone at 1150 Hz in the first channel, where another test shows a deep
    // cut at full amount, so a stage that was not really off would change the samples.
    auto signal = testing_signals::noise (2, samplesFor (0.5, sampleRate), 0.3f);
    signal.addFrom (0, 0, testing_signals::sine (1, signal.getNumSamples(), sampleRate, 1150.0, 0.5f), 0, 0,
                    signal.getNumSamples());
    juce::AudioBuffer<float> original (signal);

    render (stage, signal, 0.0f);

    // Comparing bytes is stricter than comparing floats: it also tells -0 from 0.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (signal.getReadPointer (c), original.getReadPointer (c),
                                sizeof (float) * static_cast<size_t> (signal.getNumSamples())),
                   0)
            << "channel " << c;
    // Exactly zero, since the amount never had a reason to leave its starting value.
    EXPECT_EQ (stage.state().amount, 0.0f);
}

TEST (ResonanceSuppressor, CutsASteadySineAtItsBandByMoreThan20Db)
{
    ResonanceSuppressor stage;
    stage.prepare ({ sampleRate, blockSize });

    // -6 dBFS at band 2's centre, in both channels.
    auto signal = testing_signals::sine (2, samplesFor (1.0, sampleRate), sampleRate, 1150.0, 0.5f);
    juce::AudioBuffer<float> original (signal);
    render (stage, signal, 100.0f);

    // Band 2 is peaked against both neighbours and carries nearly all the power: full cut.
    testing::Test::RecordProperty ("band1Gain", std::to_string (stage.state().bandGains[1]));
    // Recorded properties go into the XML report, so the measured figures can be read even when
    // the test passes.
    testing::Test::RecordProperty ("band2Gain", std::to_string (stage.state().bandGains[2]));
    testing::Test::RecordProperty ("band3Gain", std::to_string (stage.state().bandGains[3]));
    // These gains measure the cut, not what remains: 0 leaves a band alone and 0.94 is the full
    // cut.
    EXPECT_NEAR (stage.state().bandGains[2], 0.94f, 1e-4f);
    // The neighbours are not peaked but hold more than 4 % of the power: a third of the cut.
    EXPECT_NEAR (stage.state().bandGains[1], 0.94f * 0.33f, 2e-3f);
    // 0.94 x 0.33 = 0.3102, so anything from 0.3082 to 0.3122 passes.
    EXPECT_NEAR (stage.state().bandGains[3], 0.94f * 0.33f, 2e-3f);

    // Only the last 200 ms count, samples 38400 to 47999 of 48000, when the gains have settled.
    // The onset, which passes before the cut has built up, would otherwise raise the measured
    // level.
    const auto window = samplesFor (0.2, sampleRate);
    const auto start = signal.getNumSamples() - window;
    for (int c = 0; c < 2; ++c)
    {
        // Advancing the array of channel pointers by `c` makes a one-channel view of that channel.
        juce::AudioBuffer<float> out (signal.getArrayOfWritePointers() + c, 1, start, window);
        juce::AudioBuffer<float> in (original.getArrayOfWritePointers() + c, 1, start, window);
        const auto change = testing_signals::rmsDb (out, 0, window) - testing_signals::rmsDb (in, 0, window);
        testing::Test::RecordProperty ("changeDb" + std::to_string (c), std::to_string (change));
        EXPECT_LT (change, -20.0) << "channel " << c;
    }
}

TEST (ResonanceSuppressor, SilenceDecaysEveryGainToZeroWithA100MsTimeConstant)
{
    ResonanceSuppressor stage;
    stage.prepare ({ sampleRate, blockSize });

    auto signal = testing_signals::sine (1, samplesFor (0.5, sampleRate), sampleRate, 1150.0, 0.5f);
    render (stage, signal, 100.0f);
    ASSERT_GT (stage.state().bandGains[2], 0.9f);

    // By now the input power follower has fallen far below the gate, so every target is 0.
    renderSilence (stage, samplesFor (1.2, sampleRate), 100.0f);

    std::array<float, ResonanceSuppressor::numBands> before {};
    for (int band = 0; band < ResonanceSuppressor::numBands; ++band)
        before[static_cast<size_t> (band)] = stage.state().bandGains[static_cast<size_t> (band)];

    // One time constant more. The test compares the gains before and after, so it needs to know
    // neither the starting level nor the moment the decay began.
    renderSilence (stage, samplesFor (0.1, sampleRate), 100.0f);

    // Makes sure that band 2 still holds a cut worth measuring after the 1.2 s of silence and that
    // the loop below doesn't skip it.
    ASSERT_GT (before[2], 1e-4f);
    for (int band = 0; band < ResonanceSuppressor::numBands; ++band)
    {
        // A band that never received a cut has nothing to decay.
        const auto earlier = before[static_cast<size_t> (band)];
        // Dividing by zero or by a nearly vanished gain would give a meaningless ratio.
        if (earlier < 1e-30f)
            continue;
        testing::Test::RecordProperty ("decay100ms" + std::to_string (band),
                                       std::to_string (stage.state().bandGains[static_cast<size_t> (band)] / earlier));
        // After 100 ms a factor of exp(-1), about 0.368, must remain, the same in each band that
        // had a cut.
        EXPECT_NEAR (stage.state().bandGains[static_cast<size_t> (band)] / earlier, std::exp (-1.0f), 1e-3f)
            << "band " << band;
    }

    // Another 30 time constants multiply each gain by about 1e-13, which takes any value up to 1
    // below the limit.
    renderSilence (stage, samplesFor (3.0, sampleRate), 100.0f);
    for (int band = 0; band < ResonanceSuppressor::numBands; ++band)
        EXPECT_LT (stage.state().bandGains[static_cast<size_t> (band)], 1e-12f) << "band " << band;
}

TEST (ResonanceSuppressor, ReactivationClearsTheBandsButKeepsTheAmount)
{
    ResonanceSuppressor stage;
    stage.prepare ({ sampleRate, blockSize });

    auto signal = testing_signals::sine (1, samplesFor (0.3, sampleRate), sampleRate, 1150.0, 0.5f);
    render (stage, signal, 100.0f);
    const auto amount = stage.state().amount;
    // The amount is smoothed towards its target, so 0.3 s at 100 % has to bring it almost to 1. A
    // value well away from 0 is needed to show that reset keeps it.
    ASSERT_GT (amount, 0.99f);

    stage.reset();

    EXPECT_EQ (stage.state().amount, amount);
    for (int band = 0; band < ResonanceSuppressor::numBands; ++band)
        EXPECT_EQ (stage.state().bandGains[static_cast<size_t> (band)], 0.0f) << "band " << band;

    // Unlike reset, preparing starts from nothing and clears the amount too.
    stage.prepare ({ sampleRate, blockSize });
    EXPECT_EQ (stage.state().amount, 0.0f);
}

TEST (ResonanceSuppressor, TopBandCentreIsLimitedBelowNyquist)
{
    const struct
    {
        double sampleRate;
        float expectedCentre;
    } cases[] = {
        { 16000.0, 6880.0f }, // 0.43 x 16 kHz
        { 22050.0, 7600.0f }, // the limit 9481.5 Hz lies above the band
        { 48000.0, 7600.0f },
    };

    for (const auto& c : cases)
    {
        ResonanceSuppressor stage;
        stage.prepare ({ c.sampleRate, blockSize });

        const auto fs = static_cast<float> (c.sampleRate);
        // tan (pi x centre / rate) is the usual prewarped coefficient of a filter of this kind. It
        // grows without bound as the centre nears half the rate; at 0.43 of the rate it is about
        // 4.5.
        EXPECT_FLOAT_EQ (stage.state().coefficients[6].g, std::tan (3.14159265f * c.expectedCentre / fs))
            << c.sampleRate;
        // The band below, at 4900 Hz, lies under the limit at all three rates, even under 6880 Hz,
        // so its centre must not move.
        EXPECT_FLOAT_EQ (stage.state().coefficients[5].g, std::tan (3.14159265f * 4900.0f / fs)) << c.sampleRate;
    }
}

TEST (ResonanceSuppressor, TurnedOffComesToRestAtTheSameSampleWhateverTheBlockSize)
{
    // Block size 1 takes the samples strictly one after another; longer blocks run their samples
    // in passes and must find the same sample at which the amount comes to rest.
    const auto on = testing_signals::noise (2, samplesFor (0.3, sampleRate), 0.3f, 3);
    const auto off = testing_signals::noise (2, samplesFor (0.6, sampleRate), 0.3f, 4);

    std::vector<juce::AudioBuffer<float>> outputs;
    for (const auto size : { 1, 100, 512 })
    {
        ResonanceSuppressor stage;
        // The announced maximum stays the same for all three runs, so only the size of the blocks
        // passed to process differs.
        stage.prepare ({ sampleRate, blockSize });
        // Rendering overwrites its buffer, so each run warms up on a fresh copy and starts from
        // the same state.
        auto warm = on;
        render (stage, warm, 100.0f);

        auto signal = off;
        for (int start = 0; start < signal.getNumSamples(); start += size)
        {
            const auto n = std::min (size, signal.getNumSamples() - start);
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, n);
            stage.process (block, 2, n, { 0.0f });
        }
        // Exactly zero, not just small: the fade has to end within the 0.6 s and leave nothing
        // behind in the amount or the bands.
        EXPECT_EQ (stage.state().amount, 0.0f) << "blocks of " << size;
        for (int band = 0; band < ResonanceSuppressor::numBands; ++band)
            EXPECT_EQ (stage.state().bandGains[static_cast<size_t> (band)], 0.0f)
                << "blocks of " << size << ", band " << band;
        outputs.push_back (signal);
    }

    // The first output, from blocks of one sample, is the reference for the other two. The
    // assertion ends the test at the first sample that differs, which also keeps one early
    // mismatch from flooding the log.
    for (size_t n = 1; n < outputs.size(); ++n)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < off.getNumSamples(); ++i)
                ASSERT_EQ (outputs[n].getSample (c, i), outputs[0].getSample (c, i))
                    << "partition " << n << ", channel " << c << ", sample " << i;
}
