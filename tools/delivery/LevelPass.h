#pragma once

#include "tools/delivery/LoudnessMeter.h"
#include "tools/delivery/ScratchAudio.h"
#include "tools/offline/Renderer.h"

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace render
{
// Follows the written passes, for the picture of what was done: a pass starts, a block is finished.
struct LevelPassWatch
{
    std::function<void()> started;
    std::function<void (int numSamples, float limiterReductionDb)> limited;
    // On the meter's own thread, once the block has been measured.
    std::function<void (int numSamples, const LoudnessMeter& meter)> measured;
};

struct PassResult
{
    LoudnessFigures figures;
    LevelStats levels;
    float limiterLargestDb = 0.0f;
    double limiterAverageDb = 0.0;
};

using ReadFrames = std::function<juce::Result (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)>;

// One pass of the plug-in's output through a gain and the true-peak limiter, the limiter's
// latency compensated like the plug-in's. A written pass measures every finished block in full
// and writes it; a trial (no `write`) only reads the integrated loudness and the RMS level that
// decide the next gain, for about half the work.
class LevelPass
{
public:
    struct Setup
    {
        juce::int64 length = 0;
        double sampleRate = 48000.0;
        int numChannels = 2;
        int blockSize = 512;
        double ceilingDb = -1.0;
    };

    LevelPass (const Setup& setup, const ReadFrames& read);

    juce::Result run (double gainDb, const WriteBlock* write, const std::atomic<bool>* cancel,
                      const ProgressCallback& progress, const LevelPassWatch& watch, PassResult& result) const;

private:
    Setup setup;
    ReadFrames read;
};

// A trial pass's reading: at which gain, how loud the result was and how far the limiter reached.
struct TrialReading
{
    double gainDb = 0.0;
    double integratedLufs = 0.0;
    float limiterLargestDb = 0.0f;
};

// A trial pass run beside the render, on the plug-in's output as it reaches the scratch file, at a
// gain guessed from the loudness measured so far; close enough to the gain found after the render,
// it spares the delivery its own trial, on a processor core the render leaves free.
class EarlyTrial
{
public:
    EarlyTrial (ScratchAudio& source, double sampleRate, int numChannels, juce::int64 length, double gainDb,
                double ceilingDb, int blockSize);
    // Stops it where it is, unless finish() has been waited for.
    ~EarlyTrial();

    // Waits until it has read the whole output (ScratchAudio::finishWriting() must have been
    // called); empty if it failed.
    std::optional<TrialReading> finish();

private:
    ScratchAudio& source;
    std::atomic<bool> stop { false };
    std::optional<TrialReading> reading;
    std::thread thread;
};
} // namespace render
