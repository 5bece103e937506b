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
    auto file = StagedFile::create (beside, error);
    if (file == nullptr)
        return nullptr;
    return std::unique_ptr<ScratchAudio> (new ScratchAudio (std::move (file), numChannels));
}

juce::Result ScratchAudio::append (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    interleaved.resize (static_cast<size_t> (numSamples * channels));
    interleave (buffer, start, channels, numSamples, interleaved.data());
    if (! output->write (interleaved.data(), interleaved.size() * sizeof (float)))
    {
        const auto status = staged->getWriteStatus();
        return status.failed() ? status : juce::Result::fail ("writing the scratch file failed");
    }
    length += numSamples;
    return juce::Result::ok();
}

juce::Result ScratchAudio::finishWriting()
{
    output->flush();
    output.reset();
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
    const auto frameBytes = static_cast<juce::int64> (channels) * static_cast<juce::int64> (sizeof (float));
    interleaved.resize (static_cast<size_t> (numSamples * channels));
    const auto bytes = static_cast<int> (static_cast<size_t> (numSamples) * static_cast<size_t> (frameBytes));
    if ((input->getPosition() != start * frameBytes && ! input->setPosition (start * frameBytes))
        || input->read (interleaved.data(), bytes) != bytes)
        return juce::Result::fail ("the scratch file ended early");
    deinterleave (interleaved.data(), channels, numSamples, buffer);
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
// plug-in's, every finished block measured and written.
juce::Result runLevelPass (ScratchAudio& source, double sampleRate, int numChannels, double gainDb, double ceilingDb,
                           int blockSize, const WriteBlock& write, const std::atomic<bool>* cancel,
                           const ProgressCallback& progress, const LevelPassWatch& watch, PassResult& result)
{
    if (watch.started)
        watch.started();
    TruePeakLimiter limiter;
    limiter.prepare ({ sampleRate, numChannels, gainDb, ceilingDb }, blockSize);
    LoudnessMeter meter (numChannels, sampleRate);
    MeteringThread metering (meter, numChannels, blockSize,
                             [&] (int numSamples)
                             {
                                 if (watch.measured)
                                     watch.measured (numSamples, meter);
                             });

    const auto length = source.getLengthInSamples();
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
            if (const auto read = source.read (buffer, fed, fromSource); read.failed())
                return read;

        limiter.process (buffer, 0, blockLength);

        const auto first = std::max (fed, skipped);
        const auto end = fed + blockLength;
        if (end > first)
        {
            const auto start = static_cast<int> (first - fed);
            const auto count = static_cast<int> (end - first);
            metering.add (buffer, start, count);
            result.levels.add (buffer, start, count);
            if (watch.limited)
                watch.limited (count, limiter.getBlockReductionDb());
            if (const auto written = write (buffer, start, count); written.failed())
                return written;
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
} // namespace

juce::Result deliverToTarget (ScratchAudio& source, double sampleRate, int numChannels, double measuredLufs,
                              const DeliveryTarget& target, int blockSize, const OpenPassOutput& open,
                              const std::atomic<bool>* cancel, const ProgressCallback& progress,
                              const LevelPassWatch& watch, DeliveryOutcome& outcome)
{
    outcome = {};
    if (const auto finished = source.finishWriting(); finished.failed())
        return finished;

    // Gain alone is exact where the limiter has nothing to do; where it has, the loudness it takes
    // away is won back with more gain, the step sized by how the last two passes responded.
    auto gainDb = target.loudnessLufs - measuredLufs;
    auto previousGainDb = 0.0;
    auto previousLufs = 0.0;

    for (int pass = 1; pass <= maxLevelPasses; ++pass)
    {
        WriteBlock write;
        if (const auto opened = open (write); opened.failed())
            return opened;

        PassResult result;
        if (const auto ran = runLevelPass (source, sampleRate, numChannels, gainDb, target.truePeakDb, blockSize, write,
                                           cancel, progress, watch, result);
            ran.failed())
            return ran;

        outcome.gainDb = gainDb;
        outcome.passes = pass;
        outcome.output = result.figures;
        outcome.levels = result.levels;
        outcome.limiterLargestDb = result.limiterLargestDb;
        outcome.limiterAverageDb = result.limiterAverageDb;

        const auto error = target.loudnessLufs - result.figures.integratedLufs;
        outcome.onTarget = std::abs (error) <= passToleranceLu;
        if (outcome.onTarget || ! std::isfinite (error))
            break;

        auto slope = 1.0;
        if (pass > 1 && std::abs (gainDb - previousGainDb) > 1.0e-6)
            slope = std::clamp ((result.figures.integratedLufs - previousLufs) / (gainDb - previousGainDb), 0.1, 1.0);
        previousGainDb = gainDb;
        previousLufs = result.figures.integratedLufs;
        gainDb += error / slope;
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
