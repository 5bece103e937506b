#include "tools/render/RenderApp.h"

#include "processor/host/PluginProcessor.h"
#include "tools/render/AudioFiles.h"
#include "tools/render/CommandLine.h"
#include "tools/render/Delivery.h"
#include "tools/render/FactoryPresets.h"
#include "tools/render/LoudnessPlot.h"
#include "tools/render/ParameterSettings.h"
#include "tools/render/Progress.h"
#include "tools/render/Renderer.h"
#include "tools/render/Report.h"
#include "tools/render/Snapshot.h"
#include "tools/render/StagedFile.h"
#include "tools/render/TruePeakLimiter.h"

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace render
{
namespace
{
// FLAC's reference encoder uses this compression level when none is asked for.
constexpr int flacCompressionLevel = 5;

class Session
{
public:
    Session (const Options& commandOptions, const Console& outputConsole, const std::atomic<bool>* cancelFlag)
        : options (commandOptions), console (outputConsole), cancel (cancelFlag)
    {
    }

    int run()
    {
        if (options.listParameters || options.listPresets)
        {
            if (options.listParameters)
            {
                TESKDynamicsAudioProcessor processor;
                console.out << formatParameterTable (describeParameters (processor));
            }
            if (options.listPresets)
                console.out << formatPresetList();
            if (options.inputs.empty() && ! options.saveStateFile && ! options.snapshotFile)
                return exitSuccess;
        }

        // Every setting is checked before any file is read or written.
        TESKDynamicsAudioProcessor settingsCheck;
        if (! configure (settingsCheck, true))
            return exitUsage;
        if (! checkExtraOutputs())
            return exitUsage;

        if (options.outputFolder && ! options.outputFolder->isDirectory())
        {
            report (*options.outputFolder, options.outputFolder->exists() ? "is not a folder" : "no such folder");
            return exitFileFailed;
        }

        if (options.saveStateFile)
        {
            if (const auto saved = writeFileSafely (*options.saveStateFile, saveState (settingsCheck), options.force);
                saved.failed())
            {
                report (*options.saveStateFile, saved.getErrorMessage());
                return exitFileFailed;
            }
            console.out << "state saved: " << options.saveStateFile->getFullPathName() << "\n";
        }

        if (options.plotFolder && ! options.plotFolder->isDirectory())
        {
            report (*options.plotFolder, options.plotFolder->exists() ? "is not a folder" : "no such folder");
            return exitFileFailed;
        }

        renderAll();
        if (interrupted())
            return exitInterrupted;
        writePlots();

        auto failures = 0;
        for (const auto& record : records)
            if (! record.succeeded)
                ++failures;

        if (failures > 0 && options.inputs.size() > 1)
            console.err << "tesk-render: " << failures << " of " << options.inputs.size() << " files failed\n";

        if (options.snapshotFile && ! writeSnapshot (lastProcessor != nullptr ? *lastProcessor : settingsCheck))
            ++failures;

        if (options.reportFile)
        {
            const auto text = formatReport (options, records);
            if (const auto written = writeFileSafely (
                    *options.reportFile, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), options.force);
                written.failed())
            {
                report (*options.reportFile, written.getErrorMessage());
                ++failures;
            }
            else
                console.out << "report: " << options.reportFile->getFullPathName() << "\n";
        }

        return failures > 0 ? exitFileFailed : exitSuccess;
    }

private:
    bool interrupted() const { return cancel != nullptr && cancel->load(); }

    // Files rendered at once report from their own threads; each line is written whole.
    void report (const juce::File& file, const juce::String& cause, FileRecord* record = nullptr)
    {
        const std::lock_guard<std::mutex> guard (consoleLock);
        if (board != nullptr)
            board->pause();
        console.err << "tesk-render: " << file.getFullPathName() << ": " << cause << "\n" << std::flush;
        if (record != nullptr && record->error.isEmpty())
            record->error = file.getFullPathName() + ": " + cause;
    }

    void reportSetting (const juce::String& message) { console.err << "tesk-render: " << message << "\n"; }

    bool configure (TESKDynamicsAudioProcessor& processor, bool tellNotes)
    {
        if (options.stateFile)
            if (const auto loaded = loadState (processor, *options.stateFile); loaded.failed())
            {
                report (*options.stateFile, loaded.getErrorMessage());
                return false;
            }

        if (options.preset)
        {
            const auto* preset = findFactoryPreset (*options.preset);
            if (preset == nullptr)
            {
                reportSetting ("no factory preset named '" + *options.preset
                               + "' (tesk-render --list-presets lists them)");
                return false;
            }
            if (const auto applied = applyPreset (processor, *preset); applied.failed())
            {
                reportSetting (applied.getErrorMessage());
                return false;
            }
        }

        for (const auto& setting : options.settings)
        {
            juce::String note;
            if (const auto applied = applySetting (processor, setting, note); applied.failed())
            {
                reportSetting (applied.getErrorMessage());
                return false;
            }
            if (tellNotes && note.isNotEmpty())
                reportSetting ("note: " + note);
        }
        return true;
    }

    std::vector<juce::File> readFiles() const
    {
        auto files = options.inputs;
        if (options.stateFile)
            files.push_back (*options.stateFile);
        return files;
    }

    // The picture of an input, in the folder for them.
    juce::File pictureFor (const juce::File& input) const
    {
        return options.plotFolder->getChildFile (input.getFileNameWithoutExtension() + ".png");
    }

    // The state, snapshot, report and pictures are written after the audio, so they are checked
    // before any of it: a picture that cannot be written must not leave the audio half done.
    bool checkExtraOutputs()
    {
        std::vector<std::optional<juce::File>> extras { options.saveStateFile, options.snapshotFile, options.reportFile,
                                                        options.plotFile };
        if (options.plotFolder)
            for (const auto& input : options.inputs)
                extras.emplace_back (pictureFor (input));

        std::vector<juce::File> written;
        for (const auto& file : extras)
        {
            if (! file)
                continue;
            for (const auto& input : readFiles())
                if (isSameFile (*file, input))
                {
                    report (*file, "is an input of this run and is never written over");
                    return false;
                }
            for (const auto& other : written)
                if (isSameFile (*file, other))
                {
                    report (*file, "is named twice as an output");
                    return false;
                }
            if (file->isDirectory())
            {
                report (*file, "is a folder");
                return false;
            }
            if (file->exists() && ! options.force)
            {
                report (*file, "already exists (use --force to replace it)");
                return false;
            }
            written.push_back (*file);
        }
        return true;
    }

    bool checkTarget (const juce::File& input, const juce::File& target, FileRecord& record)
    {
        for (const auto& file : readFiles())
            if (isSameFile (target, file))
            {
                report (target,
                        file == input ? "is the input file, which is never written over"
                                      : "is an input of this run and is never written over",
                        &record);
                return false;
            }
        for (const auto& file : { options.saveStateFile, options.snapshotFile, options.reportFile, options.plotFile })
            if (file && isSameFile (target, *file))
            {
                report (target, "is also named as another output", &record);
                return false;
            }
        for (const auto& earlier : targets)
            if (isSameFile (target, earlier))
            {
                report (target, "is already the output of another input (" + input.getFileName() + " is skipped)",
                        &record);
                return false;
            }
        if (target.isDirectory())
        {
            report (target, "is a folder", &record);
            return false;
        }
        if (target.exists() && ! options.force)
        {
            report (target, "already exists (use --force to replace it)", &record);
            return false;
        }
        return true;
    }

    struct Job
    {
        size_t index;
        juce::File input;
        juce::File target;
    };

    // The output names are claimed in the order of the inputs, before any file is rendered, so
    // that which of two inputs gets a contested name never depends on which finishes first.
    std::optional<Job> claim (size_t index)
    {
        auto& record = records[index];
        const auto& input = record.input;
        std::unique_ptr<InputAudio> audio;
        if (const auto opened = InputAudio::open (formats, input, audio); opened.failed())
        {
            report (input, opened.getErrorMessage(), &record);
            return {};
        }

        const auto encoding = chooseOutputFormat (formats, *audio, options.floatOutput);
        const auto target =
            options.output ? *options.output : options.outputFolder->getChildFile (outputNameFor (input, encoding));

        if (const auto named = checkOutputName (formats, encoding, target); named.failed())
        {
            report (target, named.getErrorMessage(), &record);
            return {};
        }
        if (! checkTarget (input, target, record))
            return {};
        targets.push_back (target);
        return Job { index, input, target };
    }

    void renderAll()
    {
        records.clear();
        for (const auto& input : options.inputs)
        {
            records.emplace_back();
            records.back().input = input;
        }

        const auto style = options.quiet           ? Progress::Style::none
                           : console.errIsTerminal ? Progress::Style::bar
                                                   : Progress::Style::lines;
        const auto workers =
            static_cast<size_t> (std::max (1, options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus()));

        if (workers == 1 || options.inputs.size() == 1)
        {
            // One at a time, each file with its own progress display, as without -j.
            for (size_t i = 0; i < records.size(); ++i)
            {
                if (const auto job = claim (i))
                {
                    Progress progress (console.err, style, job->input.getFileName());
                    renderJob (
                        *job, [&] (double fraction) { progress.update (fraction); }, [&] { progress.finish(); });
                    printFinishedSummaries();
                }
                if (interrupted())
                    break;
            }
            return;
        }

        std::vector<Job> jobs;
        for (size_t i = 0; i < records.size(); ++i)
            if (auto job = claim (i))
                jobs.push_back (std::move (*job));
            else
                finishedRecord (i);

        juce::StringArray labels;
        for (const auto& record : records)
            labels.add (record.input.getFileName());
        board = std::make_unique<ProgressBoard> (console.err, style, labels);

        std::atomic<size_t> next { 0 };
        std::vector<std::thread> threads;
        for (size_t t = 0; t < std::min (workers, jobs.size()); ++t)
            threads.emplace_back (
                [&]
                {
                    // Once interrupted, the files in work stop and no other starts.
                    for (auto i = next++; i < jobs.size() && ! (i > 0 && interrupted()); i = next++)
                    {
                        const auto& job = jobs[i];
                        renderJob (
                            job, [&] (double fraction) { board->update (job.index, fraction); },
                            [&] { board->finish (job.index); });
                        printFinishedSummaries();
                    }
                });
        for (auto& thread : threads)
            thread.join();
        board.reset();
    }

    void finishedRecord (size_t index)
    {
        const std::lock_guard<std::mutex> guard (consoleLock);
        records[index].finished = true;
    }

    // Summaries appear in the order of the inputs: each as soon as every earlier file is done.
    void printFinishedSummaries()
    {
        const std::lock_guard<std::mutex> guard (consoleLock);
        while (nextSummary < records.size() && records[nextSummary].finished)
        {
            if (records[nextSummary].summary.isNotEmpty())
            {
                if (board != nullptr)
                    board->pause();
                console.out << records[nextSummary].summary << std::flush;
            }
            ++nextSummary;
        }
    }

    void renderJob (const Job& job, const std::function<void (double)>& showProgress,
                    const std::function<void()>& endProgress)
    {
        auto& record = records[job.index];
        const auto started = juce::Time::getMillisecondCounterHiRes();
        renderFile (job, record, showProgress, endProgress);
        record.secondsTaken = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        finishedRecord (job.index);
    }

    // The pictures are drawn on the main thread once every file is done: the framework's
    // graphics are set up and torn down there, one picture at a time.
    void writePlots()
    {
        for (auto& record : records)
        {
            if (! record.succeeded || ! record.output)
                continue;
            auto picture = options.plotFile;
            if (options.plotFolder)
                picture = pictureFor (record.input);
            if (! picture)
                return;
            const auto written =
                writeLoudnessPlot (record.timeline, record.input.getFileName() + " -> " + record.output->getFileName(),
                                   options.loudnessLufs, *picture, options.force);
            if (written.failed())
            {
                report (*picture, written.getErrorMessage(), &record);
                record.succeeded = false;
            }
            else
                console.out << "plot: " << picture->getFullPathName() << "\n";
            record.timeline = {};
        }
    }

    void renderFile (const Job& job, FileRecord& record, const std::function<void (double)>& showProgress,
                     const std::function<void()>& endProgress)
    {
        const auto& input = job.input;
        const auto& target = job.target;
        AudioFormats jobFormats;
        std::unique_ptr<InputAudio> audio;
        if (const auto opened = InputAudio::open (jobFormats, input, audio); opened.failed())
        {
            endProgress();
            report (input, opened.getErrorMessage(), &record);
            return;
        }
        const auto encoding = chooseOutputFormat (jobFormats, *audio, options.floatOutput);

        auto processor = std::make_unique<TESKDynamicsAudioProcessor>();
        if (! configure (*processor, false))
            return;
        if (const auto prepared =
                prepareProcessor (*processor, audio->getSampleRate(), audio->getNumChannels(), options.blockSize);
            prepared.failed())
        {
            report (input, prepared.getErrorMessage(), &record);
            return;
        }
        record.output = target;
        record.parameters = currentParameterValues (*processor);

        const auto channels = audio->getNumChannels();
        const auto sampleRate = audio->getSampleRate();
        record.channels = channels;
        record.sampleRate = sampleRate;
        record.lengthInSamples = audio->getLengthInSamples();
        LoudnessMeter inputMeter (channels, sampleRate);
        const auto delivering = options.loudnessLufs.has_value();
        // With a target, only the integrated loudness of the plug-in's output is needed from it.
        LoudnessMeter renderedMeter (channels, sampleRate,
                                     delivering ? LoudnessMeter::Reading::loudnessOnly
                                                : LoudnessMeter::Reading::everything);
        // The picture's series, taken only when a picture is asked for: a short-term reading costs.
        const auto plotting = options.plotFile || options.plotFolder;
        auto& timeline = record.timeline;
        TimelineSeries inputSeries (timeline.inputLoudness, sampleRate);
        TimelineSeries compressorSeries (timeline.compressorReduction, sampleRate);
        std::optional<TimelineSeries> outputSeries (std::in_place, timeline.outputLoudness, sampleRate);
        std::optional<TimelineSeries> limiterSeries (std::in_place, timeline.limiterReduction, sampleRate);
        // With a target, the limiter's own reading of the loudest peak tells whether it will have
        // anything to do at the first gain, read beside the plug-in with the loudness.
        TruePeakLimiter peakReader;
        if (delivering)
            peakReader.prepare ({ sampleRate, channels, 0.0, *options.truePeakDb }, options.blockSize);
        // With a target the plug-in's output waits in a scratch file beside the result until it has
        // been measured; once a quarter of it (and at least half a minute) is there, a trial pass
        // starts on it beside the render at the gain the loudness so far asks for, where the
        // limiter will have work to do at that gain.
        std::unique_ptr<ScratchAudio> scratch;
        std::unique_ptr<EarlyTrial> earlyTrial;
        juce::int64 renderedMeasured = 0;
        const auto startTrialIfWorthIt = [&]
        {
            const auto length = record.lengthInSamples;
            // Less than half a minute of it is too little to guess the gain from.
            const auto settled = std::max (length / 4, static_cast<juce::int64> (sampleRate * 30.0));
            if (earlyTrial != nullptr || renderedMeasured < settled || renderedMeasured > length * 3 / 5)
                return;
            const auto lufsSoFar = renderedMeter.figures().integratedLufs;
            if (! (lufsSoFar > absoluteGateLufs))
                return;
            const auto gainDb = *options.loudnessLufs - lufsSoFar;
            if (TruePeakLimiter::staysAtRest (peakReader.getLoudestPeak(),
                                              { sampleRate, channels, gainDb, *options.truePeakDb }))
                return;
            earlyTrial = std::make_unique<EarlyTrial> (*scratch, sampleRate, channels, length, gainDb,
                                                       *options.truePeakDb, options.blockSize);
        };
        // The meters run beside the plug-in, each on its own thread; the picture's readings with them.
        MeteringThread inputMetering (inputMeter, channels, options.blockSize,
                                      [&, plotting] (const juce::AudioBuffer<float>&, int, int numSamples)
                                      {
                                          if (plotting)
                                              inputSeries.addReading (numSamples,
                                                                      [&] { return inputMeter.shortTermLufs(); });
                                      });
        MeteringThread renderedMetering (
            renderedMeter, channels, options.blockSize,
            [&, plotting, delivering] (const juce::AudioBuffer<float>& block, int start, int numSamples)
            {
                if (delivering)
                {
                    peakReader.readPeaks (block, start, numSamples);
                    renderedMeasured += numSamples;
                    startTrialIfWorthIt();
                }
                if (plotting && ! delivering)
                {
                    outputSeries->addReading (numSamples, [&] { return renderedMeter.shortTermLufs(); });
                    limiterSeries->addPeak (numSamples, 0.0f);
                }
            });

        // Without a target the plug-in's output goes straight into the result.
        std::unique_ptr<StagedFile> staged;
        std::unique_ptr<SampleWriter> writer;
        auto failedFile = input;

        const auto openOutput = [&] (WriteBlock& write)
        {
            writer.reset();
            staged.reset();
            juce::String error;
            staged = StagedFile::create (target, error);
            if (staged == nullptr)
                return juce::Result::fail (error);

            auto stream = staged->createStream();
            std::unique_ptr<juce::AudioFormatWriter> formatWriter (
                encoding.format->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (channels),
                                                  encoding.bitsPerSample, {}, flacCompressionLevel));
            if (formatWriter == nullptr)
                return juce::Result::fail ("cannot be written as " + describeEncoding (encoding) + " at "
                                           + juce::String (sampleRate, 0) + " Hz");
            stream.release(); // the writer owns it now
            writer = std::make_unique<SampleWriter> (std::move (formatWriter), options.blockSize);

            write = [&] (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
            {
                failedFile = target;
                if (writer->write (buffer, start, numSamples))
                    return juce::Result::ok();
                const auto status = staged->getWriteStatus();
                return status.failed() ? status : juce::Result::fail ("writing failed");
            };
            return juce::Result::ok();
        };

        WriteBlock writeResult;
        if (delivering)
        {
            juce::String error;
            scratch = ScratchAudio::create (target, channels, error);
            if (scratch == nullptr)
            {
                report (target, error, &record);
                return;
            }
        }
        else if (const auto opened = openOutput (writeResult); opened.failed())
        {
            report (target, opened.getErrorMessage(), &record);
            return;
        }

        const auto read = [&] (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
        {
            failedFile = input;
            const auto result = audio->read (buffer, start, numSamples);
            if (result.wasOk())
            {
                inputMetering.add (buffer, 0, numSamples);
            }
            return result;
        };
        const auto write = [&] (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
        {
            renderedMetering.add (buffer, start, numSamples);
            if (plotting)
                compressorSeries.addPeak (numSamples, processor->gainReductionDb.load());
            if (! delivering)
                return writeResult (buffer, start, numSamples);
            failedFile = target;
            return scratch->append (buffer, start, numSamples);
        };

        // With a target the render is the first half of the work and the passes the second.
        const auto renderShare = delivering ? 0.5 : 1.0;
        RenderSettings settings { options.blockSize, options.keepLatency, cancel };
        RenderStats stats;

        const auto rendered = renderThrough (
            *processor, audio->getLengthInSamples(), channels, read, write, settings,
            [&] (double fraction) { showProgress (fraction * renderShare); }, stats);
        record.measured = rendered.wasOk();
        inputMetering.finish();
        renderedMetering.finish();
        record.inputLoudness = inputMeter.figures();
        record.compressorLargestDb = stats.largestGainReductionDb;
        record.compressorAverageDb = stats.averageGainReductionDb();
        if (rendered.failed())
        {
            endProgress();
            report (failedFile, rendered.getErrorMessage(), &record);
            return;
        }

        LoudnessFigures outputLoudness = renderedMeter.figures();
        std::optional<DeliveryOutcome> delivered;
        if (delivering)
        {
            if (! (outputLoudness.integratedLufs > absoluteGateLufs))
            {
                endProgress();
                report (input,
                        "is silent or stays below the meter's absolute gate (-70 LUFS), so it cannot be "
                        "brought to a loudness target; nothing was written for it",
                        &record);
                return;
            }
            LevelPassWatch watch;
            if (plotting)
            {
                watch.started = [&]
                {
                    timeline.outputLoudness.clear();
                    timeline.limiterReduction.clear();
                    outputSeries.emplace (timeline.outputLoudness, sampleRate);
                    limiterSeries.emplace (timeline.limiterReduction, sampleRate);
                };
                watch.limited = [&] (int numSamples, float limiterDb)
                { limiterSeries->addPeak (numSamples, limiterDb); };
                watch.measured = [&] (int numSamples, const LoudnessMeter& meter)
                { outputSeries->addReading (numSamples, [&] { return meter.shortTermLufs(); }); };
            }
            // The passes feed the limiter zeros after the end, for its look-ahead; so does this.
            juce::AudioBuffer<float> silence (channels, peakReader.getLatencySamples());
            silence.clear();
            peakReader.readPeaks (silence, 0, silence.getNumSamples());
            if (const auto finished = scratch->finishWriting(); finished.failed())
            {
                endProgress();
                report (target, finished.getErrorMessage(), &record);
                return;
            }
            const auto earlier = earlyTrial != nullptr ? earlyTrial->finish() : std::nullopt;
            DeliveryOutcome outcome;
            const auto done = deliverToTarget (
                *scratch, sampleRate, channels, outputLoudness.integratedLufs, peakReader.getLoudestPeak(),
                { *options.loudnessLufs, *options.truePeakDb }, options.blockSize, openOutput, cancel,
                [&] (double fraction) { showProgress (renderShare + (1.0 - renderShare) * fraction); }, watch, earlier,
                outcome);
            if (done.failed())
            {
                endProgress();
                report (failedFile, done.getErrorMessage(), &record);
                return;
            }
            scratch.reset();
            outputLoudness = outcome.output;
            stats.output = outcome.levels;
            delivered = outcome;
        }
        endProgress();

        writer->close();
        if (const auto committed = staged->commit (options.force); committed.failed())
        {
            report (target, committed.getErrorMessage(), &record);
            return;
        }

        record.succeeded = true;
        record.outputLoudness = outputLoudness;
        record.delivered = delivered;
        record.summary =
            formatSummary (input.getFullPathName(), target.getFullPathName(), stats)
            + formatLoudnessSummary (record.inputLoudness, outputLoudness, delivered,
                                     { options.loudnessLufs.value_or (0.0), options.truePeakDb.value_or (0.0) });
        if (delivered && ! delivered->onTarget)
            report (target, "note: " + juce::String (delivered->passes) + " passes did not bring it closer than "
                                + juce::String (std::abs (delivered->output.integratedLufs - *options.loudnessLufs), 2)
                                + " LU to the target; the limiter takes back what more gain would add");

        const std::lock_guard<std::mutex> guard (consoleLock);
        if (job.index >= lastProcessorIndex || lastProcessor == nullptr)
        {
            lastProcessor = std::move (processor);
            lastProcessorIndex = job.index;
        }
    }

    bool writeSnapshot (juce::AudioProcessor& processor)
    {
        const auto snapshot =
            writeEditorSnapshot (processor, options.page, options.snapshotScale, *options.snapshotFile, options.force);
        if (snapshot.result.failed())
        {
            report (*options.snapshotFile, snapshot.result.getErrorMessage());
            return false;
        }
        console.out << "snapshot: " << options.snapshotFile->getFullPathName() << " (" << snapshot.width << " x "
                    << snapshot.height << ")\n";
        return true;
    }

    const Options& options;
    const Console& console;
    const std::atomic<bool>* cancel;
    AudioFormats formats;
    std::vector<juce::File> targets;
    std::vector<FileRecord> records;
    size_t nextSummary = 0;
    std::mutex consoleLock;
    std::unique_ptr<ProgressBoard> board;
    std::unique_ptr<TESKDynamicsAudioProcessor> lastProcessor;
    size_t lastProcessorIndex = 0;
};
} // namespace

int runRenderer (const juce::StringArray& arguments, const juce::File& workingDirectory, const Console& console,
                 const std::atomic<bool>* cancel)
{
    const auto parsed = parseCommandLine (arguments, workingDirectory);
    if (! parsed.options)
    {
        console.err << "tesk-render: " << parsed.error << " (tesk-render --help shows the usage)\n";
        return exitUsage;
    }
    if (parsed.options->showHelp)
    {
        console.out << usageText();
        return exitSuccess;
    }
    return Session (*parsed.options, console, cancel).run();
}
} // namespace render
