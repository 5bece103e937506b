/*
 * Carries one input from disk to its finished results through a chain of stages that stops at the
 * first one returning false, handing state on in members rather than arguments. renderThrough()
 * pulls audio through readInput() and pushes it out through writeRendered(), and both also hand it
 * to metering threads. Without a loudness target the blocks go straight into the staged files;
 * with one they go to the scratch file, which deliver() reads in passes that produce the staged
 * files. The rendered meter's thread has the peak reader and the early trial to itself until
 * render() has joined it. commit() comes last, puts the staged files in place and marks the record
 * as succeeded.
 */
#include "tools/render/FileJob.h"

#include "processor/host/PluginProcessor.h"
#include "tools/delivery/CodecCheck.h"
#include "tools/offline/Renderer.h"
#include "tools/offline/StagedFile.h"
#include "tools/render/Summary.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace render
{
namespace
{
// BS.1770's gating block: the shortest stretch the meter reads a loudness from.
constexpr double gatingBlockSeconds = 0.4;
// With a target the render is the first half of the work and the passes the second.
constexpr double renderShareWithTarget = 0.5;

// The plug-in tells a host what it prepared for on the process's standard error, which --quiet
// leaves to errors; it is sent to /dev/null while the plug-in prepares.
class StandardErrorSilenced
{
public:
    StandardErrorSilenced()
    {
        // Text already buffered belongs to the real standard error, so it is flushed before the
        // descriptor is switched.
        std::fflush (stderr);
        saved = ::dup (STDERR_FILENO);
        const auto nowhere = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
        // Redirects only when the way back was saved: if dup() fails, standard error stays as it
        // was.
        if (saved >= 0 && nowhere >= 0)
            ::dup2 (nowhere, STDERR_FILENO);
        if (nowhere >= 0)
            ::close (nowhere);
    }

    ~StandardErrorSilenced()
    {
        // What was buffered during the silence is flushed while the descriptor still leads to
        // /dev/null; after the dup2() below it would appear on the console.
        std::fflush (stderr);
        if (saved >= 0)
        {
            ::dup2 (saved, STDERR_FILENO);
            ::close (saved);
        }
    }

    // A copy would restore and close the same descriptor a second time.
    StandardErrorSilenced (const StandardErrorSilenced&) = delete;
    StandardErrorSilenced& operator= (const StandardErrorSilenced&) = delete;

private:
    // Duplicate of the real standard error, or -1 when there is nothing to restore.
    int saved = -1;
};

// Other files' errors wait while standard error is silenced, so that none is lost.
juce::Result prepareQuietly (juce::AudioProcessor& processor, double sampleRate, int numChannels, int blockSize,
                             std::mutex& consoleLock)
{
    // Declared before the silencer and so destroyed after it: standard error is back in place
    // before another file can take the lock.
    const std::lock_guard<std::mutex> guard (consoleLock);
    const StandardErrorSilenced silenced;
    return prepareProcessor (processor, sampleRate, numChannels, blockSize);
}
} // namespace

// `outputs` must not be empty, since its first entry becomes the target. The target is read from
// the member, not from the moved-from argument, which works because the class declares
// `destinations` before `target`. Context and record are held by reference and must outlive the
// job.
FileJob::FileJob (const JobContext& jobContext, const juce::File& inputFile, std::vector<Destination> outputs,
                  FileRecord& fileRecord)
    : context (jobContext), input (inputFile), destinations (std::move (outputs)), target (destinations.front().file),
      record (fileRecord), failedFile (inputFile)
{
}

// Defaulted here, where the processor's type is complete: the header only forward-declares it, and
// the unique_ptr needs the full type to delete it.
FileJob::~FileJob() = default;

void FileJob::fail (const juce::File& file, const juce::String& cause)
{
    context.report (file, cause, &record);
}

// The order is fixed by what the stages leave behind: prepare() needs the channel count and rate
// from openInput(), render() needs the meters from prepare() and the sink from openDestination(),
// and deliver() needs the figures from render(). The && chain skips everything after a failure.
void FileJob::run (const ProgressCallback& progress, const std::function<void()>& end)
{
    showProgress = progress;
    endProgress = end;
    if (openInput() && prepare() && openDestination() && render() && deliver())
        commit();
}

// Moves the processor out, so a second call gives null, as does a call for a job that did not
// reach the end of commit().
std::unique_ptr<TESKDynamicsAudioProcessor> FileJob::takeProcessor()
{
    return record.succeeded ? std::move (processor) : nullptr;
}

bool FileJob::openInput()
{
    if (const auto opened = InputAudio::open (formats, input, audio); opened.failed())
    {
        endProgress();
        fail (input, opened.getErrorMessage());
        return false;
    }
    channels = audio->getNumChannels();
    sampleRate = audio->getSampleRate();
    return true;
}

bool FileJob::prepare()
{
    const auto& options = context.options;
    processor = std::make_unique<TESKDynamicsAudioProcessor>();
    if (! context.configure (*processor))
        return false;
    if (const auto prepared =
            options.quiet ? prepareQuietly (*processor, sampleRate, channels, options.blockSize, context.consoleLock)
                          : prepareProcessor (*processor, sampleRate, channels, options.blockSize);
        prepared.failed())
    {
        fail (input, prepared.getErrorMessage());
        return false;
    }
    // Filled in only after the processor is configured and prepared, so the parameter values
    // recorded are the ones the render starts from.
    record.output = target;
    record.outputs = destinations;
    record.parameters = currentParameterValues (*processor);
    record.channels = channels;
    record.sampleRate = sampleRate;
    record.lengthInSamples = audio->getLengthInSamples();

    inputMeter = std::make_unique<LoudnessMeter> (channels, sampleRate);
    // With a target, only the integrated loudness of the plug-in's output is needed from it.
    renderedMeter = std::make_unique<LoudnessMeter> (
        channels, sampleRate, delivering() ? LoudnessMeter::Reading::loudnessOnly : LoudnessMeter::Reading::everything);
    auto& timeline = record.timeline;
    inputSeries.emplace (timeline.inputLoudness, sampleRate);
    compressorSeries.emplace (timeline.compressorReduction, sampleRate);
    outputSeries.emplace (timeline.outputLoudness, sampleRate);
    limiterSeries.emplace (timeline.limiterReduction, sampleRate);
    // Reads peaks at 0 dB of gain, that is, of the render as it stands, so that the result can
    // later be weighed against whatever gain is found. A loudness target requires a true-peak
    // ceiling to be set too, as the optional is dereferenced unchecked.
    if (delivering())
        peakReader.prepare ({ sampleRate, channels, 0.0, *options.truePeakDb }, options.blockSize);
    return true;
}

bool FileJob::openDestination()
{
    // With a target only the scratch file is made here; the results themselves are not opened
    // until deliver().
    if (delivering())
    {
        juce::String error;
        scratch = ScratchAudio::create (target, channels, error);
        if (scratch == nullptr)
        {
            fail (target, error);
            return false;
        }
        return true;
    }
    if (const auto opened = openOutput (writeResult); opened.failed())
    {
        // openOutput() adds to `staged` only once a destination's file and writer are both open,
        // so the number staged is the index of the one that failed. If the second of three fails,
        // one is staged and destinations[1] is blamed.
        fail (destinations[staged.size()].file, opened.getErrorMessage());
        return false;
    }
    return true;
}

// Starts a fresh set of staged files and writers and sets `write` to feed them all. The three
// lists share one index: staged[i] and writers[i] belong to destinations[i]. deliver() may come
// here several times, each call dropping the previous set.
juce::Result FileJob::openOutput (WriteBlock& write)
{
    // The writers go first because each was opened on a staged file.
    writers.clear();
    staged.clear();
    for (const auto& destination : destinations)
    {
        juce::String error;
        auto file = StagedFile::create (destination.file, error);
        if (file == nullptr)
            return juce::Result::fail (error);
        auto writer =
            AudioFileWriter::open (formats, destination.format, *file, channels, context.options.blockSize, error);
        if (writer == nullptr)
            return juce::Result::fail (error);
        staged.push_back (std::move (file));
        writers.push_back (std::move (writer));
    }

    write = [this] (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
    {
        for (size_t i = 0; i < writers.size(); ++i)
        {
            // Set before the write, so that a failure is reported against this destination rather
            // than the first one.
            failedFile = destinations[i].file;
            if (! writers[i]->write (buffer, start, numSamples))
            {
                // The staged file's own status tells more than the writer's bare false, so it is
                // preferred when it holds an error.
                const auto status = staged[i]->getWriteStatus();
                return status.failed() ? status : juce::Result::fail ("writing failed");
            }
        }
        return juce::Result::ok();
    };
    return juce::Result::ok();
}

// The metering thread gets its own copy before add() returns, so the caller is free to process or
// reuse the buffer straight away. Samples that failed to read are not metered.
juce::Result FileJob::readInput (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
{
    failedFile = input;
    const auto result = audio->read (buffer, start, numSamples);
    if (result.wasOk())
        inputMetering->add (buffer, 0, numSamples);
    return result;
}

juce::Result FileJob::writeRendered (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    renderedMetering->add (buffer, start, numSamples);
    // Taken here, on the rendering side and right after the block was processed, since the
    // processor's value moves on with the next block.
    if (plotting())
        compressorSeries->addPeak (numSamples, processor->gainReductionDb.load());
    if (! delivering())
        return writeResult (buffer, start, numSamples);
    failedFile = target;
    return scratch->append (buffer, start, numSamples);
}

// peakReader, renderedSoFar and earlyTrial are touched only from here while rendering runs, which
// is why they need no lock; deliver() uses them after the thread has been joined.
void FileJob::renderedMeasured (const juce::AudioBuffer<float>& block, int start, int numSamples)
{
    if (delivering())
    {
        peakReader.readPeaks (block, start, numSamples);
        renderedSoFar += numSamples;
        startTrialIfWorthIt();
    }
    if (plotting() && ! delivering())
    {
        outputSeries->addReading (numSamples, [&] { return renderedMeter->shortTermLufs(); });
        // No limiter runs without a target, so its curve is fed zeros to keep it as long as the
        // others.
        limiterSeries->addPeak (numSamples, 0.0f);
    }
}

// Starts at most one trial, and only inside a window of the render. For ten minutes of audio it
// opens at 2.5 minutes, a quarter, and closes at 6, three fifths. For 40 seconds it would open at
// 30 and close at 24, so no trial is started; files under 50 seconds never get one.
void FileJob::startTrialIfWorthIt()
{
    const auto length = record.lengthInSamples;
    // Less than half a minute of it is too little to guess the gain from.
    const auto settled = std::max (length / 4, static_cast<juce::int64> (sampleRate * 30.0));
    if (earlyTrial != nullptr || renderedSoFar < settled || renderedSoFar > length * 3 / 5)
        return;
    const auto lufsSoFar = renderedMeter->figures().integratedLufs;
    // Written as a negated comparison so that a reading that is not a number is turned away along
    // with silence.
    if (! (lufsSoFar > absoluteGateLufs))
        return;
    const auto& options = context.options;
    // With a target of -16 LUFS and -23.5 LUFS so far, the trial runs at +7.5 dB.
    const auto gainDb = *options.loudnessLufs - lufsSoFar;
    // A limiter with nothing to do at this gain leaves the trial no work worth doing ahead of
    // time.
    if (TruePeakLimiter::staysAtRest (peakReader.getLoudestPeak(),
                                      { sampleRate, channels, gainDb, *options.truePeakDb }))
        return;
    earlyTrial = std::make_unique<EarlyTrial> (*scratch, sampleRate, channels, length, gainDb, *options.truePeakDb,
                                               options.blockSize);
}

// Runs the plug-in over the whole input with a metering thread on each side, then collects the
// figures. The callbacks write to the job's members, so the metering threads must be finished
// before those are read.
bool FileJob::render()
{
    const auto& options = context.options;
    const auto plots = plotting();
    inputMetering = std::make_unique<MeteringThread> (
        *inputMeter, channels, options.blockSize,
        [this, plots] (const juce::AudioBuffer<float>&, int, int numSamples)
        {
            if (plots)
                inputSeries->addReading (numSamples, [&] { return inputMeter->shortTermLufs(); });
        });
    renderedMetering =
        std::make_unique<MeteringThread> (*renderedMeter, channels, options.blockSize,
                                          [this] (const juce::AudioBuffer<float>& block, int start, int numSamples)
                                          { renderedMeasured (block, start, numSamples); });

    // With a target, a render that is 80% done shows as 40%, leaving the upper half of the display
    // to deliver().
    const auto renderShare = delivering() ? renderShareWithTarget : 1.0;
    const RenderSettings settings { options.blockSize, options.keepLatency, context.cancel };
    const auto rendered = renderThrough (
        *processor, audio->getLengthInSamples(), channels,
        [this] (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
        { return readInput (buffer, start, numSamples); },
        [this] (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
        { return writeRendered (buffer, start, numSamples); },
        settings, [&] (double fraction) { showProgress (fraction * renderShare); }, stats);
    // Set before the failure check: the figures below are recorded for a failed or cancelled
    // render too, and this flag tells whether they cover the whole file.
    record.measured = rendered.wasOk();
    // finish() lets the queued blocks through and joins the thread. Reading the meters earlier
    // would miss the last blocks and race with the thread.
    inputMetering->finish();
    renderedMetering->finish();
    record.inputLoudness = inputMeter->figures();
    record.compressorLargestDb = stats.largestGainReductionDb;
    record.compressorAverageDb = stats.averageGainReductionDb();
    if (rendered.failed())
    {
        endProgress();
        fail (failedFile, rendered.getErrorMessage());
        return false;
    }
    // With a target only the integrated loudness is good here, as the meter was opened for that
    // alone; deliver() replaces the figures with those of the result.
    outputLoudness = renderedMeter->figures();
    return true;
}

bool FileJob::deliver()
{
    if (! delivering())
        return true;
    const auto& options = context.options;
    // The meter reads loudness over blocks of 400 ms; a shorter file holds none of them.
    if (static_cast<double> (record.lengthInSamples) < gatingBlockSeconds * sampleRate)
    {
        endProgress();
        fail (input, "is " + juce::String (static_cast<double> (record.lengthInSamples) / sampleRate, 2)
                         + " s long, too short to measure its loudness (a loudness target needs at least "
                         + juce::String (gatingBlockSeconds, 1) + " s, one gating block); nothing was written for it");
        return false;
    }
    if (! (outputLoudness.integratedLufs > absoluteGateLufs))
    {
        endProgress();
        fail (input, "is silent or stays below the meter's absolute gate (-70 LUFS), so it cannot be "
                     "brought to a loudness target; nothing was written for it");
        return false;
    }
    LevelPassWatch watch;
    if (plotting())
    {
        auto& timeline = record.timeline;
        // Clears what an earlier pass drew, so that the curves show one pass and not several laid
        // end to end.
        watch.started = [this, &timeline]
        {
            timeline.outputLoudness.clear();
            timeline.limiterReduction.clear();
            outputSeries.emplace (timeline.outputLoudness, sampleRate);
            limiterSeries.emplace (timeline.limiterReduction, sampleRate);
        };
        watch.limited = [this] (int numSamples, float limiterDb) { limiterSeries->addPeak (numSamples, limiterDb); };
        watch.measured = [this] (int numSamples, const LoudnessMeter& meter)
        { outputSeries->addReading (numSamples, [&] { return meter.shortTermLufs(); }); };
    }
    // The passes feed the limiter zeros after the end, for its look-ahead; so does this.
    juce::AudioBuffer<float> silence (channels, peakReader.getLatencySamples());
    silence.clear();
    peakReader.readPeaks (silence, 0, silence.getNumSamples());
    if (const auto finished = scratch->finishWriting(); finished.failed())
    {
        endProgress();
        fail (target, finished.getErrorMessage());
        return false;
    }
    // Waits for nothing when no trial was started; the passes then begin without a head start.
    const auto earlier = earlyTrial != nullptr ? earlyTrial->finish() : std::nullopt;

    const auto measure = options.audiobook ? LevelMeasure::rms : LevelMeasure::integratedLoudness;
    const DeliveryTarget deliveryTarget { *options.loudnessLufs, *options.truePeakDb, measure };
    const auto renderedLevel = measure == LevelMeasure::rms ? stats.output.rmsDb() : outputLoudness.integratedLufs;
    // One compressed destination is enough to send all of them through the encode-and-measure path
    // below.
    auto lossy = false;
    for (const auto& destination : destinations)
        lossy = lossy || destination.format.isCompressed();
    // The aim may move from one codec pass to the next, while deliveryTarget stays what was asked
    // for and is what every result is judged against.
    codec_check::Aim aim { deliveryTarget.loudnessLufs, deliveryTarget.truePeakDb };
    auto levelPasses = 0;
    for (int codecPass = 1;; ++codecPass)
    {
        DeliveryOutcome outcome;
        Delivery delivery (*scratch, { sampleRate, channels, renderedLevel, peakReader.getLoudestPeak() },
                           { aim.loudnessLufs, aim.ceilingDb, measure }, options.blockSize);
        const auto progress = [this] (double fraction)
        { showProgress (renderShareWithTarget + (1.0 - renderShareWithTarget) * fraction); };
        // A lossy result is encoded once the gain is found, not at every pass that finds it.
        const OpenPassOutput discard = [] (WriteBlock& write)
        {
            write = [] (const juce::AudioBuffer<float>&, int, int) { return juce::Result::ok(); };
            return juce::Result::ok();
        };
        // The trial ran under the requested ceiling, so its outcome is offered only while the aim
        // still has that ceiling. In the lossy case the watch is empty here and goes to
        // writeAgain() instead, so that the curves come from the pass that is actually encoded.
        auto done = delivery.run (
            lossy ? discard : [this] (WriteBlock& write) { return openOutput (write); }, context.cancel, progress,
            lossy ? LevelPassWatch {} : watch, aim.ceilingDb == deliveryTarget.truePeakDb ? earlier : std::nullopt,
            outcome);
        if (done.wasOk() && lossy)
        {
            WriteBlock write;
            done = openOutput (write);
            if (done.wasOk())
                done = delivery.writeAgain (outcome.gainDb, write, context.cancel, progress, watch);
        }
        if (done.failed())
        {
            endProgress();
            fail (failedFile, done.getErrorMessage());
            return false;
        }
        // The encoded pass is one more over the audio.
        levelPasses += outcome.passes + (lossy ? 1 : 0);
        outcome.passes = levelPasses;
        delivered = outcome;
        if (! lossy)
            break;

        // The published files, decoded and measured: the worst of them decides.
        if (! finishOutputs())
            return false;
        std::optional<codec_check::Published> worst;
        for (size_t i = 0; i < destinations.size(); ++i)
        {
            if (! destinations[i].format.isCompressed())
                continue;
            codec_check::Published published;
            if (! measureWritten (i, published))
                return false;
            if (! worst)
                worst = published;
            const auto levelIn = [&] (const codec_check::Published& file)
            { return measure == LevelMeasure::rms ? file.rmsDb : file.figures.integratedLufs; };
            // The file farther from the target takes over: at -16, a file reading -15.5 (0.5 off)
            // replaces one reading -16.3 (0.3 off). The negated form lets a reading that is not a
            // number take over as well.
            if (! (std::abs (levelIn (published) - deliveryTarget.loudnessLufs)
                   <= std::abs (levelIn (*worst) - deliveryTarget.loudnessLufs)))
                worst = published;
            worst->figures.truePeakDb = std::max (worst->figures.truePeakDb, published.figures.truePeakDb);
        }
        const auto verdict = codec_check::judge (*worst, deliveryTarget, aim);
        delivered->codec =
            CodecOutcome { codecPass, aim.ceilingDb, worst->figures, worst->rmsDb, worst->sampleRate, verdict.met };
        // An unchanged aim would only produce the same files again, so the loop ends even though
        // the target is not met.
        const auto stuck = verdict.next.ceilingDb == aim.ceilingDb && verdict.next.loudnessLufs == aim.loudnessLufs;
        // However the loop ends, the files of the last pass stay staged and go on to commit(),
        // which adds a note when the verdict was not met.
        if (verdict.met || stuck || codecPass == codec_check::maxCodecPasses)
            break;
        aim = verdict.next;
    }

    if (options.audiobook)
    {
        if (! finishOutputs())
            return false;
        // Checks compressed and uncompressed results alike, in the order of the destinations;
        // commit() relies on that order to name them.
        for (size_t i = 0; i < destinations.size(); ++i)
        {
            codec_check::Published published;
            if (! measureWritten (i, published))
                return false;
            const auto& format = destinations[i].format;
            record.audiobookChecks.push_back (
                audiobook::check ({ published.rmsDb, published.figures.truePeakDb, published.noiseFloorDb,
                                    format.type == FileType::mp3, format.bitrateKbps, format.sampleRate }));
        }
    }
    // The trial was built on a reference to the scratch file, so it has to go first.
    earlyTrial.reset();
    scratch.reset();
    // From here on the figures describe the delivered audio instead of the plug-in's raw output,
    // and the summary is written from them.
    outputLoudness = delivered->output;
    stats.output = delivered->levels;
    return true;
}

// Flushes first because the measurement opens the temporary file by its path and sees only what
// has reached it.
bool FileJob::measureWritten (size_t index, codec_check::Published& published)
{
    auto measured = staged[index]->flush();
    if (measured.wasOk())
        measured = codec_check::measurePublished (staged[index]->getTemporary(), published);
    if (measured.failed())
    {
        endProgress();
        fail (destinations[index].file, measured.getErrorMessage());
        return false;
    }
    return true;
}

// One job can call this several times on the same writers: after each codec pass, before the
// audiobook checks and in commit(). Closing a writer again therefore has to be harmless.
bool FileJob::finishOutputs()
{
    for (size_t i = 0; i < writers.size(); ++i)
        if (! writers[i]->close())
        {
            const auto status = staged[i]->getWriteStatus();
            endProgress();
            fail (destinations[i].file, status.failed() ? status.getErrorMessage() : "writing failed");
            return false;
        }
    return true;
}

juce::String FileJob::describeDestinations() const
{
    juce::StringArray names;
    for (const auto& destination : destinations)
    {
        const auto& format = destination.format;
        juce::StringArray notes;
        if (format.isCompressed())
            notes.add (describeEncoding (format));
        if (format.isResampled())
        {
            const auto rates = ratesTakenBy (format.type);
            const auto asked = context.options.sampleRate;
            // The nearest-rate remark appears only when the format limits its rates and the
            // result's rate is not the one asked for. From 96000 to 48000 Hz it is added if no
            // rate or 96000 was asked for, and left out if 48000 was.
            notes.add ("resampled from " + juce::String (format.sourceRate, 0) + " to "
                       + juce::String (format.sampleRate, 0) + " Hz"
                       + (! rates.empty() && (! asked || *asked != format.sampleRate)
                              ? juce::String (", the nearest rate ") + describeType (format.type).name + " takes"
                              : juce::String()));
        }
        names.add (destination.file.getFullPathName()
                   + (notes.isEmpty() ? juce::String() : " (" + notes.joinIntoString ("; ") + ")"));
    }
    return names.joinIntoString (", ");
}

bool FileJob::commit()
{
    const auto& options = context.options;
    if (! finishOutputs())
        return false;
    endProgress();
    // All files are tagged before the first is put in place, so a tagging failure on any of them
    // leaves every destination untouched.
    for (size_t i = 0; i < staged.size(); ++i)
    {
        auto tagged = staged[i]->flush();
        if (tagged.wasOk())
            tagged = writeTags (staged[i]->getTemporary(), destinations[i].format.type, options.tags);
        if (tagged.failed())
        {
            fail (destinations[i].file, tagged.getErrorMessage());
            return false;
        }
    }
    for (size_t i = 0; i < staged.size(); ++i)
        if (const auto committed = staged[i]->commit (options.force); committed.failed())
        {
            fail (destinations[i].file, committed.getErrorMessage());
            return false;
        }

    // Reached only when every file is in place; takeProcessor() depends on it.
    record.succeeded = true;
    record.outputLoudness = outputLoudness;
    record.delivered = delivered;
    record.summary =
        formatSummary (input.getFullPathName(), describeDestinations(), stats)
        + formatLoudnessSummary (record.inputLoudness, outputLoudness, delivered,
                                 { options.loudnessLufs.value_or (0.0), options.truePeakDb.value_or (0.0),
                                   options.audiobook ? LevelMeasure::rms : LevelMeasure::integratedLoudness });
    for (size_t i = 0; i < record.audiobookChecks.size(); ++i)
    {
        if (record.audiobookChecks.size() > 1)
            record.summary << "  " << destinations[i].file.getFileName() << ":\n";
        record.summary << audiobook::describe (record.audiobookChecks[i]);
    }
    // These notes go out with a null record: the file has succeeded, and they are not to be stored
    // as its failure.
    if (delivered && delivered->codec && ! delivered->codec->met)
        context.report (target,
                        "note: after " + juce::String (delivered->codec->passes)
                            + " passes through the encoder the published file reads "
                            + juce::String (delivered->codec->decoded.integratedLufs, 2) + " LUFS, true peak "
                            + juce::String (delivered->codec->decoded.truePeakDb, 2) + " dBTP",
                        nullptr);
    else if (delivered && ! delivered->codec && ! delivered->onTarget)
        context.report (target,
                        "note: " + juce::String (delivered->passes) + " passes did not bring it closer than "
                            + juce::String (std::abs (delivered->output.integratedLufs - *options.loudnessLufs), 2)
                            + " LU to the target; the limiter takes back what more gain would add",
                        nullptr);
    return true;
}
} // namespace render
