#include "tools/delivery/GainModel.h"

#include <algorithm>
#include <cmath>

namespace render::gain_model
{
double secantSlope (double gainA, double lufsA, double gainB, double lufsB)
{
    if (std::abs (gainB - gainA) <= 1.0e-6)
        return 1.0;
    return std::clamp ((lufsB - lufsA) / (gainB - gainA), 0.1, 1.0);
}

// The loudness the limiter takes grows faster than the gain that pushes the peaks past the
// ceiling: on drums and on limited speech between the 1.6th and the 2nd power of how far the
// loudest peak is pushed (the limiter's largest reduction, 0 at the gain where it starts to work);
// a step taken with the 1.5th landed both within a hundredth of a LU, a little short rather than
// past the target.
double gainFromOnePass (double measuredLufs, double gainDb, double passLufs, double largestReductionDb,
                        double targetLufs)
{
    constexpr double lossExponent = 1.5;
    const auto loss = measuredLufs + gainDb - passLufs;
    if (! (loss > 0.0 && largestReductionDb > 0.0))
        return gainDb + targetLufs - passLufs;
    const auto idleGainDb = gainDb - largestReductionDb;
    const auto lossAt = [&] (double g)
    { return g > idleGainDb ? loss * std::pow ((g - idleGainDb) / largestReductionDb, lossExponent) : 0.0; };

    // Newton's steps on the modelled loudness, each slope clamped as the passes' own are.
    auto g = gainDb;
    for (int step = 0; step < 20; ++step)
    {
        const auto error = targetLufs - (measuredLufs + g - lossAt (g));
        const auto slope =
            g > idleGainDb ? std::clamp (1.0 - lossExponent * lossAt (g) / (g - idleGainDb), 0.1, 1.0) : 1.0;
        g += error / slope;
        if (std::abs (error) < 1.0e-6)
            break;
    }
    return g;
}
} // namespace render::gain_model
