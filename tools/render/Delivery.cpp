#include "tools/render/Delivery.h"

#include "tools/render/TruePeakLimiter.h"

#include <cmath>

namespace render
{
ScratchAudio::ScratchAudio (std::unique_ptr<StagedFile> file, int numChannels)
    : staged (std::move (file)), channels (numChannels)
{
    output = staged->createStream();
}

std::unique_ptr<ScratchAudio> ScratchAudio::create (const juce::File& beside, int numChannels, juce::String& error)
{
    // Unbuffered: the scratch gathers long stretches itself, and they go straight to the system.
    auto file = StagedFile::create (beside, error, 0);
    if (file == nullptr)
        return nullptr;
    return std::unique_ptr<ScratchAudio> (new ScratchAudio (std::move (file), numChannels));
}

juce::Result ScratchAudio::append (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    if (pendingFrames + numSamples > framesPerRead)
        if (const auto written = writePending(); written.failed())
            return written;
    pending.resize (static_cast<size_t> (std::max (framesPerRead, pendingFrames + numSamples) * channels));
    interleave (buffer, start, channels, numSamples, pending.data() + pendingFrames * channels);
    pendingFrames += numSamples;
    length += numSamples;
    return juce::Result::ok();
}

juce::Result ScratchAudio::writePending()
{
    // Handed to the system, not pushed to the disk: nothing needs the scratch to outlive a crash,
    // and forcing it out would stall the render on the disk.
    if (pendingFrames > 0
        && ! output->write (pending.data(), static_cast<size_t> (pendingFrames * channels) * sizeof (float)))
    {
        const auto status = staged->getWriteStatus();
        return status.failed() ? status : juce::Result::fail ("writing the scratch file failed");
    }
    pendingFrames = 0;
    publish (false);
    return juce::Result::ok();
}

void ScratchAudio::publish (bool ended)
{
    {
        const std::lock_guard<std::mutex> guard (publishing);
        publishedLength = length;
        writingEnded = ended;
    }
    published.notify_all();
}

void ScratchAudio::wakeFollowers()
{
    {
        // Taken and let go, so that a follower between its check and its wait cannot miss this.
        const std::lock_guard<std::mutex> guard (publishing);
    }
    published.notify_all();
}

ScratchAudio::Follower::Follower (ScratchAudio& scratch, const std::atomic<bool>& stopped)
    : source (scratch), stop (stopped), input (scratch.staged->getTemporary())
{
}

juce::Result ScratchAudio::Follower::read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
{
    if (start < readStart || start + numSamples > readStart + readLength)
    {
        juce::int64 available = 0;
        {
            std::unique_lock<std::mutex> guard (source.publishing);
            source.published.wait (
                guard,
                [&] { return stop.load() || source.writingEnded || source.publishedLength >= start + numSamples; });
            available = source.publishedLength;
        }
        if (stop.load())
            return juce::Result::fail ("stopped");
        if (available < start + numSamples || input.failedToOpen())
            return juce::Result::fail ("the scratch file ended early");

        const auto width = source.channels;
        const auto frameBytes = static_cast<juce::int64> (width) * static_cast<juce::int64> (sizeof (float));
        readStart = start;
        readLength = static_cast<int> (std::min<juce::int64> (std::max (numSamples, framesPerRead), available - start));
        frames.resize (static_cast<size_t> (readLength * width));
        const auto bytes = static_cast<int> (readLength * frameBytes);
        if ((input.getPosition() != start * frameBytes && ! input.setPosition (start * frameBytes))
            || input.read (frames.data(), bytes) != bytes)
        {
            readLength = 0;
            return juce::Result::fail ("the scratch file ended early");
        }
    }
    deinterleave (frames.data() + (start - readStart) * source.channels, source.channels, numSamples, buffer);
    return juce::Result::ok();
}

juce::Result ScratchAudio::finishWriting()
{
    if (output == nullptr)
        return juce::Result::ok(); // finished already
    const auto written = writePending();
    publish (true);
    output.reset();
    if (written.failed())
        return written;
    if (const auto status = staged->getWriteStatus(); status.failed())
        return status;
    input = std::make_unique<juce::FileInputStream> (staged->getTemporary());
    if (input->failedToOpen())
        return juce::Result::fail ("cannot read back the scratch file: " + input->getStatus().getErrorMessage());
    return juce::Result::ok();
}

juce::Result ScratchAudio::read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
{
    jassert (input != nullptr && start + numSamples <= length);
    // The passes read a block at a time from start to end; the file is read a long stretch at a
    // time, since a call into the system for every block cost more than copying the block.
    if (start < readStart || start + numSamples > readStart + readLength)
    {
        const auto frameBytes = static_cast<juce::int64> (channels) * static_cast<juce::int64> (sizeof (float));
        readStart = start;
        readLength = static_cast<int> (std::min<juce::int64> (std::max (numSamples, framesPerRead), length - start));
        interleaved.resize (static_cast<size_t> (readLength * channels));
        const auto bytes = static_cast<int> (readLength * frameBytes);
        if ((input->getPosition() != start * frameBytes && ! input->setPosition (start * frameBytes))
            || input->read (interleaved.data(), bytes) != bytes)
        {
            readLength = 0;
            return juce::Result::fail ("the scratch file ended early");
        }
    }
    deinterleave (interleaved.data() + (start - readStart) * channels, channels, numSamples, buffer);
    return juce::Result::ok();
}

namespace
{
struct PassResult
{
    LoudnessFigures figures;
    LevelStats levels;
    float limiterLargestDb = 0.0f;
    double limiterAverageDb = 0.0;
};

// One pass: the scratch through gain and limiter, the limiter's latency compensated like the
// plug-in's. A written pass measures every finished block in full and writes it; a trial (no
// `write`) only reads the integrated loudness that decides the next gain, for about half the work.
using ReadFrames = std::function<juce::Result (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)>;

juce::Result runLevelPass (const ReadFrames& read, juce::int64 length, double sampleRate, int numChannels,
                           double gainDb, double ceilingDb, int blockSize, const WriteBlock* write,
                           const std::atomic<bool>* cancel, const ProgressCallback& progress,
                           const LevelPassWatch& watch, PassResult& result)
{
    const auto written = write != nullptr;
    if (written && watch.started)
        watch.started();
    TruePeakLimiter limiter;
    limiter.prepare ({ sampleRate, numChannels, gainDb, ceilingDb }, blockSize);
    LoudnessMeter meter (numChannels, sampleRate,
                         written ? LoudnessMeter::Reading::everything : LoudnessMeter::Reading::loudnessOnly);
    MeteringThread metering (meter, numChannels, blockSize,
                             [&, written] (const juce::AudioBuffer<float>&, int, int numSamples)
                             {
                                 if (written && watch.measured)
                                     watch.measured (numSamples, meter);
                             });

    const juce::int64 skipped = limiter.getLatencySamples();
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
            if (written)
            {
                result.levels.add (buffer, start, count);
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

    metering.finish();
    result.figures = meter.figures();
    result.limiterLargestDb = limiter.getLargestReductionDb();
    result.limiterAverageDb = limiter.getAverageReductionDb();
    return juce::Result::ok();
}

// How the loudness answered the gain between two passes; where the limiter takes more than the
// gain adds, the step is limited as though it took nine tenths of it.
double secantSlope (double gainA, double lufsA, double gainB, double lufsB)
{
    if (std::abs (gainB - gainA) <= 1.0e-6)
        return 1.0;
    return std::clamp ((lufsB - lufsA) / (gainB - gainA), 0.1, 1.0);
}

// The gain at which a pass's loudness is expected on target, from that pass alone. The loudness
// the limiter takes grows faster than the gain that pushes the peaks past the ceiling: on drums
// and on limited speech between the 1.6th and the 2nd power of how far the loudest peak is pushed
// (the limiter's largest reduction, 0 at the gain where it starts to work); a step taken with the
// 1.5th landed both within a hundredth of a LU, a little short rather than past the target.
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
} // namespace

EarlyTrial::EarlyTrial (ScratchAudio& scratch, double sampleRate, int numChannels, juce::int64 length, double gainDb,
                        double ceilingDb, int blockSize)
    : source (scratch)
{
    thread = std::thread (
        [this, sampleRate, numChannels, length, gainDb, ceilingDb, blockSize]
        {
            ScratchAudio::Follower follower (source, stop);
            const ReadFrames read = [&] (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
            { return follower.read (buffer, start, numSamples); };
            PassResult result;
            if (runLevelPass (read, length, sampleRate, numChannels, gainDb, ceilingDb, blockSize, nullptr, &stop, {},
                              {}, result)
                    .wasOk())
                reading = TrialReading { gainDb, result.figures.integratedLufs, result.limiterLargestDb };
        });
}

EarlyTrial::~EarlyTrial()
{
    if (! thread.joinable())
        return;
    stop = true;
    source.wakeFollowers();
    thread.join();
}

std::optional<TrialReading> EarlyTrial::finish()
{
    if (thread.joinable())
        thread.join();
    return reading;
}

juce::Result deliverToTarget (ScratchAudio& source, double sampleRate, int numChannels, double measuredLufs,
                              float loudestPeak, const DeliveryTarget& target, int blockSize,
                              const OpenPassOutput& open, const std::atomic<bool>* cancel,
                              const ProgressCallback& progress, const LevelPassWatch& watch,
                              const std::optional<TrialReading>& earlier, DeliveryOutcome& outcome)
{
    outcome = {};
    if (const auto finished = source.finishWriting(); finished.failed())
        return finished;

    // Gain alone is exact where the limiter has nothing to do, and then the first pass is written.
    // Where it has, the loudness it takes away is won back with more gain; a trial finds how much
    // without writing, and every pass after it is written, since it mostly lands.
    auto gainDb = target.loudnessLufs - measuredLufs;
    auto writeNext = TruePeakLimiter::staysAtRest (loudestPeak, { sampleRate, numChannels, gainDb, target.truePeakDb });
    auto previousGainDb = 0.0;
    auto previousLufs = 0.0;
    const ReadFrames read = [&] (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
    { return source.read (buffer, start, numSamples); };

    for (int pass = 1; pass <= maxLevelPasses; ++pass)
    {
        const auto writing = writeNext || pass == maxLevelPasses;
        WriteBlock write;
        if (writing)
            if (const auto opened = open (write); opened.failed())
                return opened;

        PassResult result;
        if (pass == 1 && ! writing && earlier && earlier->limiterLargestDb > 0.0f)
        {
            // It read how much the limiter takes near this gain; the model carries that over.
            gainDb = earlier->gainDb;
            result.figures.integratedLufs = earlier->integratedLufs;
            result.limiterLargestDb = earlier->limiterLargestDb;
        }
        else if (const auto ran = runLevelPass (read, source.getLengthInSamples(), sampleRate, numChannels, gainDb,
                                                target.truePeakDb, blockSize, writing ? &write : nullptr, cancel,
                                                progress, watch, result);
                 ran.failed())
            return ran;

        outcome.passes = pass;
        const auto error = target.loudnessLufs - result.figures.integratedLufs;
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
            pass == 1
                ? gainFromOnePass (measuredLufs, gainDb, result.figures.integratedLufs,
                                   static_cast<double> (result.limiterLargestDb), target.loudnessLufs)
                : gainDb + error / secantSlope (previousGainDb, previousLufs, gainDb, result.figures.integratedLufs);
        previousGainDb = gainDb;
        previousLufs = result.figures.integratedLufs;
        gainDb = nextGainDb;
    }
    return juce::Result::ok();
}

namespace
{
juce::String figure (double value, const char* unit)
{
    return (std::isfinite (value) ? juce::String (value, 1) : juce::String ("-inf")) + " " + unit;
}

juce::String describe (const LoudnessFigures& figures)
{
    return figure (figures.integratedLufs, "LUFS") + ", range " + figure (figures.rangeLu, "LU") + ", true peak "
           + figure (figures.truePeakDb, "dBTP") + ", sample peak " + figure (figures.samplePeakDb, "dBFS");
}
} // namespace

juce::String formatLoudnessSummary (const LoudnessFigures& input, const LoudnessFigures& output,
                                    const std::optional<DeliveryOutcome>& delivered, const DeliveryTarget& target)
{
    juce::String text;
    text << "  loudness input  " << describe (input) << "\n"
         << "  loudness output " << describe (output) << "\n";
    if (delivered)
        text << "  target " << figure (target.loudnessLufs, "LUFS") << ", " << figure (target.truePeakDb, "dBTP")
             << ": gain " << (delivered->gainDb >= 0.0 ? "+" : "") << juce::String (delivered->gainDb, 2)
             << " dB, limiter largest " << juce::String (delivered->limiterLargestDb, 1) << " dB, average "
             << juce::String (delivered->limiterAverageDb, 2) << " dB, " << delivered->passes
             << (delivered->passes == 1 ? " pass" : " passes") << "\n";
    return text;
}
} // namespace render
