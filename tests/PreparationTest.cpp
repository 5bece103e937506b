/*
 * Checks what prepareToPlay settles: the latency told to the host, the lines logged about it, and
 * the internal buffers, delays and oversamplers, which are read through ProcessorProbe. Every call
 * goes through a helper that captures standard error, so the log text can be compared and stays
 * out of the test output.
 */
#include "ProcessorProbe.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace
{
// Counts the host notifications that a changed latency causes.
struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // The same callback also announces other changes, such as parameter info or the current
        // program, which must not be counted.
        if (details.latencyChanged)
            ++latencyNotifications;
    }

    int latencyNotifications = 0;
};

std::string prepareCapturingStderr (TESKDynamicsAudioProcessor& processor, double sampleRate, int blockSize)
{
    // googletest allows one capture of standard error at a time, so each call opens and closes its
    // own and returns only what that call wrote.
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
        // One slot more than the latency.
        EXPECT_EQ (ProcessorProbe (processor).dryDelayLength(), 7) << sampleRate;
    }
}

TEST (Preparation, WritesTheTwoLatencyLines)
{
    TESKDynamicsAudioProcessor processor;

    // Compares the whole text, line ends included. 6 samples at 44100 Hz last 0.136 ms.
    EXPECT_EQ (prepareCapturingStderr (processor, 44100.0, 512),
               "TESK " TESK_VERSION_STRING
               " LATENCY AUDIT: sample rate=44100.0 Hz; exact oversampling=6.000000 samples; "
               "rounded/reported=6 samples; rounding error=0.000000 samples; host receives setLatencySamples(6)\n"
               "TESK " TESK_VERSION_STRING " reported oversampling latency: 6 samples (0.136 ms)\n");

    // Prepares the same processor again, so the rate must be taken afresh: 6 / 48000 s = 0.125 ms.
    const auto at48k = prepareCapturingStderr (processor, 48000.0, 512);
    EXPECT_NE (at48k.find ("sample rate=48000.0 Hz;"), std::string::npos) << at48k;
    EXPECT_NE (at48k.find ("reported oversampling latency: 6 samples (0.125 ms)\n"), std::string::npos) << at48k;
}

TEST (Preparation, PreparingTwiceWritesFourLinesAndTellsTheHostOnce)
{
    TESKDynamicsAudioProcessor processor;
    LatencyListener listener;
    processor.addListener (&listener);

    auto log = prepareCapturingStderr (processor, 48000.0, 256);
    log += prepareCapturingStderr (processor, 48000.0, 256);
    // The listener is declared after the processor and destroyed before it, so it has to be
    // unregistered here.
    processor.removeListener (&listener);

    EXPECT_EQ (std::count (log.begin(), log.end(), '\n'), 4);
    // The first call moves the latency from 0 to 6. The second sets 6 again, and JUCE notifies
    // only when the value changes.
    EXPECT_EQ (listener.latencyNotifications, 1);
    EXPECT_EQ (processor.getLatencySamples(), 6);
}

TEST (Preparation, MonoLayoutStillGetsTwoChannelBuffersAndOversamplers)
{
    TESKDynamicsAudioProcessor processor;
    processor.setBusesLayout (
        juce::AudioProcessor::BusesLayout { { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } });
    prepareCapturingStderr (processor, 44100.0, 128);
    const ProcessorProbe probe (processor);

    // Two channels even though the bus has one, so code working on these buffers may not take
    // their channel count for the bus's.
    EXPECT_EQ (probe.wetBuffer (1).getNumChannels(), 2);
    EXPECT_EQ (probe.bypassDelay().numChannels(), 2);
    EXPECT_TRUE (probe.oversamplerReady());
}
