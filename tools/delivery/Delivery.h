#pragma once

#include "tools/delivery/LevelPass.h"
#include "tools/delivery/LoudnessMeter.h"
#include "tools/delivery/ScratchAudio.h"
#include "tools/offline/Renderer.h"

#include <atomic>
#include <optional>

namespace render
{
// What a delivery brings to its target: the integrated loudness (BS.1770), or the plain RMS
// level over the whole file that audiobook distributors ask for.
enum class LevelMeasure
{
    integratedLoudness,
    rms
};

// Where a delivered file must land: its level (LUFS, or dBFS for an RMS target) and the ceiling
// for its true peaks.
struct DeliveryTarget
{
    double loudnessLufs = -16.0;
    double truePeakDb = -1.0;
    LevelMeasure measure = LevelMeasure::integratedLoudness;
};

// A pass's level in the target's measure.
double levelOf (const LoudnessFigures& figures, const LevelStats& levels, LevelMeasure measure);

inline constexpr double lowestTargetLufs = -70.0;
inline constexpr double highestTargetLufs = -5.0;
inline constexpr double lowestCeilingDb = -9.0;
inline constexpr double highestCeilingDb = 0.0;

// What the published file measured, decoded again, where a lossy codec wrote it.
struct CodecOutcome
{
    int passes = 0;          // encoded and decoded this many times
    double ceilingDb = 0.0;  // the limiter's ceiling in the last
    LoudnessFigures decoded; // the file as published, decoded again
    double decodedRmsDb = 0.0;
    double sampleRate = 0.0; // the decoded file's
    bool met = false;
};

struct DeliveryOutcome
{
    double gainDb = 0.0;
    int passes = 0;
    bool onTarget = false;
    std::optional<CodecOutcome> codec;
    LoudnessFigures output;
    LevelStats levels; // of the result, as the summary's peak and RMS show them
    float limiterLargestDb = 0.0f;
    double limiterAverageDb = 0.0;
};

// Gives a fresh output for one pass; the last pass's output is the one the caller keeps.
using OpenPassOutput = std::function<juce::Result (WriteBlock& write)>;

inline constexpr int maxLevelPasses = 5;
// Each pass aims this close to the target, well inside what the result promises (0.1 LU), so that
// another meter's reading of the same file lands inside it too.
inline constexpr double passToleranceLu = 0.02;

// Brings the plug-in's output, waiting in a scratch file, to the target: streams it through a gain
// and the true-peak limiter, measuring each pass and correcting the gain until the integrated
// loudness is on target. Trial passes write nothing; each written pass goes into a fresh output,
// and the last one is the result, lined up with the scratch sample for sample.
class Delivery
{
public:
    // What the render found: the level of the plug-in's output in the target's measure, and its
    // loudest peak as the limiter reads it (TruePeakLimiter::readPeaks() at a gain of 1).
    struct Measured
    {
        double sampleRate = 48000.0;
        int numChannels = 2;
        double level = 0.0;
        float loudestPeak = 0.0f;
    };

    Delivery (ScratchAudio& source, const Measured& measured, const DeliveryTarget& target, int blockSize);

    // An `earlier` trial's reading, at any gain, stands for the delivery's own first trial (of an
    // integrated loudness target).
    juce::Result run (const OpenPassOutput& open, const std::atomic<bool>* cancel, const ProgressCallback& progress,
                      const LevelPassWatch& watch, const std::optional<TrialReading>& earlier,
                      DeliveryOutcome& outcome);

    // The pass at a gain found by run(), once more into `write`: everything is deterministic, so
    // it writes what run()'s last pass measured. An encoder then encodes the result once, not
    // every pass that run() writes.
    juce::Result writeAgain (double gainDb, const WriteBlock& write, const std::atomic<bool>* cancel,
                             const ProgressCallback& progress, const LevelPassWatch& watch);

private:
    LevelPass makePass();

    ScratchAudio& source;
    Measured measured;
    DeliveryTarget target;
    int blockSize;
};
} // namespace render
