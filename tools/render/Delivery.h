#pragma once

#include "tools/render/LoudnessMeter.h"
#include "tools/render/Renderer.h"
#include "tools/render/StagedFile.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace render
{
// Where a delivered file must land: integrated loudness and the ceiling for its true peaks.
struct DeliveryTarget
{
    double loudnessLufs = -16.0;
    double truePeakDb = -1.0;
};

inline constexpr double lowestTargetLufs = -70.0;
inline constexpr double highestTargetLufs = -5.0;
inline constexpr double lowestCeilingDb = -9.0;
inline constexpr double highestCeilingDb = 0.0;

// The plug-in's output, kept on the disk beside the result between the render and the passes
// that bring it to the target: raw 32-bit floats, frame by frame, so that neither a three-hour
// episode in memory nor a format's size limit stands in the way. Deleted with this object.
class ScratchAudio
{
public:
    static std::unique_ptr<ScratchAudio> create (const juce::File& beside, int numChannels, juce::String& error);

    juce::Result append (const juce::AudioBuffer<float>& buffer, int start, int numSamples);
    // Ends writing; reading may begin. Once is enough, more does nothing.
    juce::Result finishWriting();
    juce::Result read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples);

    juce::int64 getLengthInSamples() const noexcept { return length; }

    // Reads the frames from another thread while they are being written, from the start on,
    // waiting for each stretch until it has been handed to the file; fails once `stop` is set or
    // writing has ended before the frames asked for.
    class Follower
    {
    public:
        Follower (ScratchAudio& source, const std::atomic<bool>& stop);
        juce::Result read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples);

    private:
        ScratchAudio& source;
        const std::atomic<bool>& stop;
        juce::FileInputStream input;
        std::vector<float> frames;
        juce::int64 readStart = 0;
        int readLength = 0;
    };
    // Wakes the followers, to see their `stop`.
    void wakeFollowers();

private:
    ScratchAudio (std::unique_ptr<StagedFile> file, int numChannels);
    // Hands the frames gathered to the file, then tells the followers.
    juce::Result writePending();
    void publish (bool ended);

    std::mutex publishing;
    std::condition_variable published;
    juce::int64 publishedLength = 0;
    bool writingEnded = false;

    std::unique_ptr<StagedFile> staged;
    std::unique_ptr<juce::OutputStream> output;
    std::unique_ptr<juce::FileInputStream> input;
    int channels;
    juce::int64 length = 0;
    std::vector<float> interleaved;
    static constexpr int framesPerRead = 32768;
    std::vector<float> pending; // frames appended, not yet handed to the file
    int pendingFrames = 0;
    juce::int64 readStart = 0; // the frames last read from the file, in `interleaved`
    int readLength = 0;
};

struct DeliveryOutcome
{
    double gainDb = 0.0;
    int passes = 0;
    bool onTarget = false;
    LoudnessFigures output;
    LevelStats levels; // of the result, as the summary's peak and RMS show them
    float limiterLargestDb = 0.0f;
    double limiterAverageDb = 0.0;
};

// Follows the written passes, for the picture of what was done: a pass starts, a block is finished.
struct LevelPassWatch
{
    std::function<void()> started;
    std::function<void (int numSamples, float limiterReductionDb)> limited;
    // On the meter's own thread, once the block has been measured.
    std::function<void (int numSamples, const LoudnessMeter& meter)> measured;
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

// Gives a fresh output for one pass; the last pass's output is the one the caller keeps.
using OpenPassOutput = std::function<juce::Result (WriteBlock& write)>;

inline constexpr int maxLevelPasses = 5;
// Each pass aims this close to the target, well inside what the result promises (0.1 LU), so that
// another meter's reading of the same file lands inside it too.
inline constexpr double passToleranceLu = 0.02;

// Streams the plug-in's output, measured at `measuredLufs` and with its loudest peak at
// `loudestPeak` as the limiter reads it (TruePeakLimiter::readPeaks() at a gain of 1), through a
// gain and the true-peak limiter, measuring each pass and
// correcting the gain until the integrated loudness is on target. Trial passes write nothing;
// each written pass goes into a fresh output from `open`, and the last one is the result. The
// result lines up with the scratch sample for sample.
// An `earlier` trial's reading, at any gain, stands for the delivery's own first trial.
juce::Result deliverToTarget (ScratchAudio& source, double sampleRate, int numChannels, double measuredLufs,
                              float loudestPeak, const DeliveryTarget& target, int blockSize,
                              const OpenPassOutput& open, const std::atomic<bool>* cancel,
                              const ProgressCallback& progress, const LevelPassWatch& watch,
                              const std::optional<TrialReading>& earlier, DeliveryOutcome& outcome);
// The summary's loudness lines: input and output, and with a target what was done to reach it.
juce::String formatLoudnessSummary (const LoudnessFigures& input, const LoudnessFigures& output,
                                    const std::optional<DeliveryOutcome>& delivered, const DeliveryTarget& target);
} // namespace render
