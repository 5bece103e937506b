#include "tools/delivery/Delivery.h"

#include "tools/delivery/GainModel.h"
#include "tools/delivery/TruePeakLimiter.h"

#include <cmath>

namespace render
{
double levelOf (const LoudnessFigures& figures, const LevelStats& levels, LevelMeasure measure)
{
    return measure == LevelMeasure::rms ? levels.rmsDb() : figures.integratedLufs;
}

Delivery::Delivery (ScratchAudio& scratch, const Measured& render, const DeliveryTarget& deliveryTarget,
                    int passBlockSize)
    : source (scratch), measured (render), target (deliveryTarget), blockSize (passBlockSize)
{
}

LevelPass Delivery::makePass()
{
    return LevelPass (
        { source.getLengthInSamples(), measured.sampleRate, measured.numChannels, blockSize, target.truePeakDb },
        [this] (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
        { return source.read (buffer, start, numSamples); });
}

juce::Result Delivery::writeAgain (double gainDb, const WriteBlock& write, const std::atomic<bool>* cancel,
                                   const ProgressCallback& progress, const LevelPassWatch& watch)
{
    PassResult result;
    return makePass().run (gainDb, &write, cancel, progress, watch, result);
}

juce::Result Delivery::run (const OpenPassOutput& open, const std::atomic<bool>* cancel,
                            const ProgressCallback& progress, const LevelPassWatch& watch,
                            const std::optional<TrialReading>& earlier, DeliveryOutcome& outcome)
{
    outcome = {};
    if (const auto finished = source.finishWriting(); finished.failed())
        return finished;

    const auto sampleRate = measured.sampleRate;
    const auto numChannels = measured.numChannels;
    // Gain alone is exact where the limiter has nothing to do, and then the first pass is written.
    // Where it has, the loudness it takes away is won back with more gain; a trial finds how much
    // without writing, and every pass after it is written, since it mostly lands.
    auto gainDb = target.loudnessLufs - measured.level;
    auto writeNext =
        TruePeakLimiter::staysAtRest (measured.loudestPeak, { sampleRate, numChannels, gainDb, target.truePeakDb });
    auto previousGainDb = 0.0;
    auto previousLufs = 0.0;
    const auto levelPass = makePass();

    for (int pass = 1; pass <= maxLevelPasses; ++pass)
    {
        const auto writing = writeNext || pass == maxLevelPasses;
        WriteBlock write;
        if (writing)
            if (const auto opened = open (write); opened.failed())
                return opened;

        PassResult result;
        if (pass == 1 && ! writing && earlier && earlier->limiterLargestDb > 0.0f
            && target.measure == LevelMeasure::integratedLoudness)
        {
            // It read how much the limiter takes near this gain; the model carries that over.
            gainDb = earlier->gainDb;
            result.figures.integratedLufs = earlier->integratedLufs;
            result.limiterLargestDb = earlier->limiterLargestDb;
        }
        else if (const auto ran = levelPass.run (gainDb, writing ? &write : nullptr, cancel, progress, watch, result);
                 ran.failed())
            return ran;
        const auto passLevel = levelOf (result.figures, result.levels, target.measure);

        outcome.passes = pass;
        const auto error = target.loudnessLufs - passLevel;
        const auto onTarget = std::abs (error) <= passToleranceLu;
        if (writing)
        {
            outcome.gainDb = gainDb;
            outcome.output = result.figures;
            outcome.levels = result.levels;
            outcome.limiterLargestDb = result.limiterLargestDb;
            outcome.limiterAverageDb = result.limiterAverageDb;
            outcome.onTarget = onTarget;
            if (onTarget || ! std::isfinite (error))
                break;
        }
        writeNext = true;
        // A trial on target is written next at the same gain: everything is deterministic, so the
        // written pass measures what the trial did.
        if (onTarget || ! std::isfinite (error))
            continue;

        const auto nextGainDb =
            pass == 1 ? gain_model::gainFromOnePass (measured.level, gainDb, passLevel,
                                                     static_cast<double> (result.limiterLargestDb), target.loudnessLufs)
                      : gainDb + error / gain_model::secantSlope (previousGainDb, previousLufs, gainDb, passLevel);
        previousGainDb = gainDb;
        previousLufs = passLevel;
        gainDb = nextGainDb;
    }
    return juce::Result::ok();
}
} // namespace render
