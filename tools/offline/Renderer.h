#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

class TESKDynamicsAudioProcessor;

namespace render
{
struct LevelStats
{
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    juce::int64 values = 0;

    void add (const juce::AudioBuffer<float>& buffer, int start, int numSamples);
    double peakDb() const;
    double rmsDb() const;
};

struct RenderStats
{
    LevelStats input;
    LevelStats output;
    float largestGainReductionDb = 0.0f;
    double gainReductionSum = 0.0;
    juce::int64 gainReductionSamples = 0;
    int latencySamples = 0;
    bool latencyKept = false;
    double sampleRate = 0.0;
    juce::int64 lengthInSamples = 0;

    double averageGainReductionDb() const;
};

struct RenderSettings
{
    int blockSize = 512;
    bool keepLatency = false;
    // Checked between blocks; set from a signal handler when the user interrupts.
    const std::atomic<bool>* cancel = nullptr;
};

// Reads `numSamples` input samples from `start` into the beginning of the buffer.
using ReadBlock = std::function<juce::Result (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)>;
// Takes `numSamples` finished output samples from `start` in the buffer.
using WriteBlock = std::function<juce::Result (const juce::AudioBuffer<float>& buffer, int start, int numSamples)>;
using ProgressCallback = std::function<void (double fraction)>;

// Gives the processor the file's channel layout, sample rate and block size, as a host does
// before playback.
juce::Result prepareProcessor (juce::AudioProcessor& processor, double sampleRate, int numChannels, int blockSize);

// Runs `lengthInSamples` samples through a prepared processor block by block. Unless the latency
// is kept, the first latency samples of the host output are dropped and the input is followed by
// as many zeros, so the result lines up with the input and has its length.
juce::Result renderThrough (TESKDynamicsAudioProcessor& processor, juce::int64 lengthInSamples, int numChannels,
                            const ReadBlock& read, const WriteBlock& write, const RenderSettings& settings,
                            const ProgressCallback& progress, RenderStats& stats);

} // namespace render
