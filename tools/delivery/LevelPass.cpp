/*
 * Streams audio through the limiter at one gain and reports how loud the result is, writing it out
 * if asked. LevelPass pulls blocks from its reader, limits them, removes the limiter's delay and
 * passes the rest to a metering thread, the level statistics and the writer. EarlyTrial runs such
 * a pass without a writer on its own thread, following a scratch file, and keeps the reading until
 * finish() collects it.
 */
#include "tools/delivery/LevelPass.h"

#include "tools/delivery/TruePeakLimiter.h"

namespace render
{
LevelPass::LevelPass (const Setup& passSetup, const ReadFrames& reader) : setup (passSetup), read (reader) {}

juce::Result LevelPass::run (double gainDb, const WriteBlock* write, const std::atomic<bool>* cancel,
                             const ProgressCallback& progress, const LevelPassWatch& watch, PassResult& result) const
{
    const auto written = write != nullptr;
    if (written && watch.started)
        watch.started();
    const auto numChannels = setup.numChannels;
    const auto blockSize = setup.blockSize;
    TruePeakLimiter limiter;
    limiter.prepare ({ setup.sampleRate, numChannels, gainDb, setup.ceilingDb }, blockSize);
    LoudnessMeter meter (numChannels, setup.sampleRate,
                         written ? LoudnessMeter::Reading::everything : LoudnessMeter::Reading::loudnessOnly);
    // Declared after the meter so that an early return destroys it first: its thread, which also
    // runs this callback, has ended before the meter goes.
    MeteringThread metering (meter, numChannels, blockSize,
                             [&, written] (const juce::AudioBuffer<float>&, int, int numSamples)
                             {
                                 if (written && watch.measured)
                                     watch.measured (numSamples, meter);
                             });

    const juce::int64 skipped = limiter.getLatencySamples();
    const auto length = setup.length;
    // The output lags by `skipped` samples, so that many zeros are fed after the source ends and
    // as many outputs are dropped at the start. With length 1000, latency 100 and blocks of 512,
    // the blocks fed are 512, 512 and 76, and they yield 412, 512 and 76 samples, 1000 in all.
    const auto total = length + skipped;
    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    for (juce::int64 fed = 0; fed < total;)
    {
        if (cancel != nullptr && cancel->load())
            return juce::Result::fail ("interrupted");

        const auto blockLength = static_cast<int> (std::min<juce::int64> (blockSize, total - fed));
        const auto fromSource = static_cast<int> (std::clamp<juce::int64> (length - fed, 0, blockLength));
        buffer.clear();
        if (fromSource > 0)
            if (const auto done = read (buffer, fed, fromSource); done.failed())
                return done;

        limiter.process (buffer, 0, blockLength);

        const auto first = std::max (fed, skipped);
        const auto end = fed + blockLength;
        if (end > first)
        {
            const auto start = static_cast<int> (first - fed);
            const auto count = static_cast<int> (end - first);
            metering.add (buffer, start, count);
            result.levels.add (buffer, start, count);
            if (written)
            {
                if (watch.limited)
                    watch.limited (count, limiter.getBlockReductionDb());
                if (const auto done = (*write) (buffer, start, count); done.failed())
                    return done;
            }
        }

        fed += blockLength;
        if (progress)
            progress (static_cast<double> (fed) / static_cast<double> (total));
    }

    // The meter may be read only once its thread has drained the queue and ended.
    metering.finish();
    result.figures = meter.figures();
    result.limiterLargestDb = limiter.getLargestReductionDb();
    result.limiterAverageDb = limiter.getAverageReductionDb();
    return juce::Result::ok();
}

EarlyTrial::EarlyTrial (ScratchAudio& scratch, double sampleRate, int numChannels, juce::int64 length, double gainDb,
                        double ceilingDb, int blockSize)
    : source (scratch)
{
    thread = std::thread (
        [this, sampleRate, numChannels, length, gainDb, ceilingDb, blockSize]
        {
            ScratchAudio::Follower follower (source, stop);
            const LevelPass pass ({ length, sampleRate, numChannels, blockSize, ceilingDb },
                                  [&] (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
                                  { return follower.read (buffer, start, numSamples); });
            PassResult result;
            if (pass.run (gainDb, nullptr, &stop, {}, {}, result).wasOk())
                reading = TrialReading { gainDb, result.figures.integratedLufs, result.limiterLargestDb };
        });
}

EarlyTrial::~EarlyTrial()
{
    if (! thread.joinable())
        return;
    // Set before the wake-up, so that a follower waiting for more audio finds the flag when it
    // looks again; the pass checks the same flag between blocks.
    stop = true;
    source.wakeFollowers();
    thread.join();
}

std::optional<TrialReading> EarlyTrial::finish()
{
    // Joining makes the thread's write to `reading` visible here without a lock.
    if (thread.joinable())
        thread.join();
    return reading;
}
} // namespace render
