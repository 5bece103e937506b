/*
 * Checks what prepareToPlay sets up, before any audio is processed. Each test prepares a processor
 * at a chosen sample rate and block size, then reads the results through ProcessorProbe: latency,
 * ramp lengths, buffer sizes, filter coefficients and the analysis window. Preparation also writes
 * log lines to stderr, so the calls go through a helper that captures them, both to compare the
 * text and to keep it out of the test output. Parameters or bus layouts that should shape the
 * result are set before the prepare call.
 */
#include "ProcessorProbe.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace
{
// Counts the host notifications that a changed latency causes.
struct LatencyListener : juce::AudioProcessorListener
{
    // The interface requires this callback, but parameter changes have no bearing on the latency
    // count.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // One callback reports several kinds of change, so the flag picks out those that concern
        // latency.
        if (details.latencyChanged)
            ++latencyNotifications;
    }

    int latencyNotifications = 0;
};

// The capture spans just the prepare call and returns what was written during it. Captures of the
// same stream cannot be nested, so a caller must not have one open already.
std::string prepareCapturingStderr (TESKDynamicsAudioProcessor& processor, double sampleRate, int blockSize)
{
    testing::internal::CaptureStderr();
    processor.prepareToPlay (sampleRate, blockSize);
    return testing::internal::GetCapturedStderr();
}

using testing_signals::setParameter;
} // namespace

TEST (Preparation, ReportsSixSamplesOfLatencyAtEverySampleRate)
{
    for (const auto sampleRate : { 16000.0, 44100.0, 48000.0, 96000.0 })
    {
        TESKDynamicsAudioProcessor processor;
        prepareCapturingStderr (processor, sampleRate, 512);

        EXPECT_EQ (processor.getLatencySamples(), 6) << sampleRate;
        EXPECT_EQ (ProcessorProbe (processor).reportedLatency(), 6) << sampleRate;
        // The probe reports the delay plus one, so a delay of 6 samples reads as 7.
        EXPECT_EQ (ProcessorProbe (processor).dryDelayLength(), 7) << sampleRate;
    }
}

TEST (Preparation, WritesTheTwoLatencyLines)
{
    TESKDynamicsAudioProcessor processor;

    // The milliseconds follow from the rate: 6 / 44100 s is 0.136 ms, and 6 / 48000 s below is
    // 0.125 ms. The whole text is compared, including line ends.
    EXPECT_EQ (prepareCapturingStderr (processor, 44100.0, 512),
               "TESK 0.15.6 LATENCY AUDIT: sample rate=44100.0 Hz; exact oversampling=6.000000 samples; "
               "rounded/reported=6 samples; rounding error=0.000000 samples; host receives setLatencySamples(6)\n"
               "TESK 0.15.6 reported oversampling latency: 6 samples (0.136 ms)\n");

    // The same processor is prepared again, so this also shows that the lines follow the new rate
    // instead of keeping the first one.
    const auto at48k = prepareCapturingStderr (processor, 48000.0, 512);
    EXPECT_NE (at48k.find ("sample rate=48000.0 Hz;"), std::string::npos) << at48k;
    EXPECT_NE (at48k.find ("reported oversampling latency: 6 samples (0.125 ms)\n"), std::string::npos) << at48k;
}

// The log is written on each preparation, two lines at a time, but the host hears about latency
// only when the number changes. The first call goes from the initial latency to 6; the second
// finds 6 already set.
TEST (Preparation, PreparingTwiceWritesFourLinesAndTellsTheHostOnce)
{
    TESKDynamicsAudioProcessor processor;
    LatencyListener listener;
    processor.addListener (&listener);

    auto log = prepareCapturingStderr (processor, 48000.0, 256);
    log += prepareCapturingStderr (processor, 48000.0, 256);
    // The listener is declared after the processor and so is destroyed before it; removing it here
    // leaves the processor no pointer to a dead object.
    processor.removeListener (&listener);

    EXPECT_EQ (std::count (log.begin(), log.end(), '\n'), 4);
    EXPECT_EQ (listener.latencyNotifications, 1);
    EXPECT_EQ (processor.getLatencySamples(), 6);
}

TEST (Preparation, RampLengthsFollowTheSampleRate)
{
    const struct
    {
        double sampleRate;
        int levelRamp;
        int characterRamp;
    } cases[] = { { 44100.0, 529, 7056 }, { 48000.0, 576, 7680 } };

    for (const auto& c : cases)
    {
        TESKDynamicsAudioProcessor processor;
        prepareCapturingStderr (processor, c.sampleRate, 512);
        const ProcessorProbe probe (processor);

        for (int bank = 0; bank < 2; ++bank)
        {
            EXPECT_EQ (probe.inputGain (bank).getRampLength(), c.levelRamp);
            EXPECT_EQ (probe.outputGain (bank).getRampLength(), c.levelRamp);
            EXPECT_EQ (probe.mix (bank).getRampLength(), c.levelRamp);
            EXPECT_EQ (probe.character (bank).getRampLength(), c.characterRamp);
        }
        EXPECT_EQ (probe.listenFade().getRampLength(), c.levelRamp);
        EXPECT_EQ (probe.deltaFade().getRampLength(), c.levelRamp);
    }
}

// Buffers sized from zero would have no room for a single sample, so one is the smallest size.
// Delay and ramp lengths depend on the rate alone and stay the same.
TEST (Preparation, BlockSizeZeroIsTakenAsOne)
{
    TESKDynamicsAudioProcessor processor;
    prepareCapturingStderr (processor, 48000.0, 0);
    const ProcessorProbe probe (processor);

    EXPECT_EQ (probe.maxBlockSize(), 1);
    EXPECT_EQ (probe.wetBuffer (0).getNumSamples(), 1);
    EXPECT_EQ (probe.modeFadeBuffer().getNumSamples(), 1);
    EXPECT_EQ (probe.dryDelay (1).delaySamples(), 6);
    EXPECT_EQ (probe.character (0).getRampLength(), 7680);
}

// The values are set before preparation, which must jump to them instead of gliding from the
// defaults. Gains are stored linear, so -6 dB becomes about 0.501 and 12 dB about 3.98;
// percentages become fractions, so 40 becomes 0.4.
TEST (Preparation, SmoothersStartAtTheirParameterValuesWithNoRamp)
{
    TESKDynamicsAudioProcessor processor;
    setParameter (processor, "voice_input", -6.0f);
    setParameter (processor, "pulse_output", 12.0f);
    setParameter (processor, "pulse_mix", 40.0f);
    setParameter (processor, "voice_character", 70.0f);
    setParameter (processor, "mode", 1.0f);
    setParameter (processor, "global_bypass", 1.0f);
    setParameter (processor, "voice_deess_listen", 1.0f);
    setParameter (processor, "voice_deess_delta", 1.0f);

    prepareCapturingStderr (processor, 48000.0, 512);
    const ProcessorProbe probe (processor);

    EXPECT_FLOAT_EQ (probe.inputGain (0).getCurrentValue(), std::pow (10.0f, -6.0f / 20.0f));
    EXPECT_FLOAT_EQ (probe.outputGain (1).getCurrentValue(), std::pow (10.0f, 12.0f / 20.0f));
    EXPECT_FLOAT_EQ (probe.mix (1).getCurrentValue(), 0.4f);
    EXPECT_FLOAT_EQ (probe.character (0).getCurrentValue(), 0.7f);
    EXPECT_FALSE (probe.inputGain (0).isRamping());
    EXPECT_FALSE (probe.character (0).isRamping());
    // Fully faded to 1 means the PULSE bank is selected, matching the mode index set above.
    EXPECT_EQ (probe.modeFade(), 1.0f);
    EXPECT_EQ (probe.bypassFade(), 1.0f);
    // DELTA wins over LISTEN from the first block.
    EXPECT_EQ (probe.deltaFade().getCurrentValue(), 1.0f);
    EXPECT_EQ (probe.listenFade().getCurrentValue(), 0.0f);
}

// The layout must be set before preparation, as that is when the buffers are sized. Two channels
// are expected regardless, so code behind it can count on a second channel existing.
TEST (Preparation, MonoLayoutStillGetsTwoChannelBuffersAndOversamplers)
{
    TESKDynamicsAudioProcessor processor;
    processor.setBusesLayout (
        juce::AudioProcessor::BusesLayout { { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } });
    prepareCapturingStderr (processor, 44100.0, 128);
    const ProcessorProbe probe (processor);

    EXPECT_EQ (probe.wetBuffer (1).getNumChannels(), 2);
    EXPECT_EQ (probe.bypassDelay().numChannels(), 2);
    EXPECT_TRUE (probe.oversamplerReady());
}

TEST (Preparation, BandCentresArePinnedBelowNyquist)
{
    // Builds the reference coefficients with the production function, so the last comparison can
    // demand exact equality.
    const auto expected = [] (float frequency, float q, double sampleRate)
    { return BandPassCoefficients::make (frequency, q, sampleRate); };

    TESKDynamicsAudioProcessor processor;
    prepareCapturingStderr (processor, 16000.0, 64);
    const ProcessorProbe probe (processor);

    // 0.43 x 16 kHz = 6880 Hz: the top resonance band and the two top de-esser bands land there.
    const auto pinned = std::tan (3.14159265f * 6880.0f / 16000.0f);
    EXPECT_FLOAT_EQ (probe.resonanceBand (6).g, pinned);
    EXPECT_FLOAT_EQ (probe.deessBand (4).g, pinned);
    EXPECT_FLOAT_EQ (probe.deessBand (5).g, pinned);
    // 5200 Hz lies below the 6880 Hz limit and must be left where it is.
    EXPECT_FLOAT_EQ (probe.deessBand (3).g, std::tan (3.14159265f * 5200.0f / 16000.0f));

    // At 44.1 kHz the limit rises to 0.43 x 44100 = 18963 Hz, so 11000 Hz and 7600 Hz keep their
    // own centres. The probe refers to the processor and therefore sees the new coefficients.
    prepareCapturingStderr (processor, 44100.0, 64);
    EXPECT_FLOAT_EQ (probe.deessBand (5).g, std::tan (3.14159265f * 11000.0f / 44100.0f));
    EXPECT_EQ (probe.resonanceBand (6).g, expected (7600.0f, 3.4f, 44100.0).g);
}

// k is the reciprocal of the band's q, so 1.35 gives 0.7407407. The exact comparisons are
// deliberate: the same formula carried out in double and then rounded could differ in the last
// bit.
TEST (Preparation, BandCoefficientsAreComputedInSinglePrecision)
{
    TESKDynamicsAudioProcessor processor;
    prepareCapturingStderr (processor, 48000.0, 64);
    const ProcessorProbe probe (processor);

    EXPECT_EQ (probe.deessBand (0).k, 1.0f / 1.35f);
    EXPECT_FLOAT_EQ (probe.deessBand (0).k, 0.7407407f);
    EXPECT_EQ (probe.resonanceBand (0).k, 1.0f / 3.1f);
    EXPECT_EQ (probe.resonanceBand (2).k, 1.0f / 3.4f);

    const auto& band = probe.resonanceBand (2);
    EXPECT_EQ (band.h, 1.0f / (1.0f + band.g * (band.g + band.k)));
}

// The window has 512 points and divides by 511, so both ends are zero and the peak falls between
// points 255 and 256, which are equal. A periodic window would divide by 512 and leave the last
// point above zero.
TEST (Preparation, AnalysisWindowIsASymmetricHann)
{
    TESKDynamicsAudioProcessor processor;
    prepareCapturingStderr (processor, 48000.0, 64);
    const ProcessorProbe probe (processor);

    EXPECT_EQ (probe.analysisWindow (0), 0.0f);
    EXPECT_NEAR (probe.analysisWindow (511), 0.0f, 1e-7f);
    EXPECT_NEAR (probe.analysisWindow (255), probe.analysisWindow (256), 1e-6f);
    EXPECT_NEAR (probe.analysisWindow (128), 0.5f - 0.5f * std::cos (2.0f * 3.14159265f * 128.0f / 511.0f), 1e-6f);
}
