#pragma once

namespace render
{
// How the next pass's gain is chosen from the passes measured so far: how the integrated loudness
// answers the gain, the limiter taking back part of what the gain adds past the ceiling.
namespace gain_model
{
// The slope of the loudness against the gain between two passes; where the limiter takes more
// than the gain adds, the step is limited as though it took nine tenths of it.
double secantSlope (double gainA, double lufsA, double gainB, double lufsB);

// The gain at which a pass's loudness is expected on target, from that pass alone: the plug-in's
// output measured at `measuredLufs`, the pass at `gainDb` reading `passLufs` with the limiter's
// largest reduction `largestReductionDb`.
double gainFromOnePass (double measuredLufs, double gainDb, double passLufs, double largestReductionDb,
                        double targetLufs);
} // namespace gain_model
} // namespace render
