#pragma once

#include "tools/delivery/Delivery.h"
#include "tools/delivery/LoudnessMeter.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace render
{
// A lossy encoder changes what it is given: the true peak rises between the samples it rebuilds,
// often past a ceiling the limiter held, and the loudness moves a little. The file published is
// the decoded one, so it is what a delivery is held to: encoded, decoded and measured, and when it
// misses, the limiter's ceiling and the loudness aimed at are moved by what the codec added, and
// it is encoded again.
namespace codec_check
{
inline constexpr int maxCodecPasses = 4;
// The published file's loudness must be this close to the target.
inline constexpr double loudnessToleranceLu = 0.1;
// The decoded true peak is held this far under the ceiling, so that another meter's
// interpolation reads it under the ceiling too.
inline constexpr double peakMarginDb = 0.1;
// How far the render's aim may be moved from the target to make up for the codec. A codec that
// moves a file further (one that cuts away most of its energy) is not made up for: the result is
// reported off target rather than driven into the limiter.
inline constexpr double largestCorrectionDb = 3.0;

struct Aim
{
    double loudnessLufs = -16.0; // what the passes aim the render's loudness at
    double ceilingDb = -1.0;     // the limiter's ceiling
};

// Whether the decoded file meets the target, and if not, the next aim: the loudness aimed at
// moved by how far the codec moved it, the ceiling lowered by how far the decoded peak went over.
struct Verdict
{
    bool met = false;
    Aim next;
};

// A written file as it is published, read back (decoded, if compressed) and measured in full.
struct Published
{
    LoudnessFigures figures;
    double rmsDb = 0.0;
    double noiseFloorDb = 0.0; // the quietest 500 ms
    double sampleRate = 0.0;
};

Verdict judge (const Published& decoded, const DeliveryTarget& target, const Aim& used);

// Reads a file written by tesk-render, in any of its formats, and measures it; fails with the cause.
juce::Result measurePublished (const juce::File& file, Published& published);
} // namespace codec_check
} // namespace render
