/*
 * Carries a command line through to an exit code. runRenderer answers usage errors and help itself
 * and hands the rest to a Session, which checks the settings and the extra outputs, renders the
 * inputs, and then writes pictures, snapshot and report. Each input has a FileRecord that carries
 * its error, summary and timeline from one stage to the next. Output names are claimed on the
 * calling thread, while rendering may be spread over worker threads; what those share, such as the
 * finished flags and the kept processor, is guarded by consoleLock.
 */
#include "tools/render/RenderApp.h"

#include "processor/host/PluginProcessor.h"
#include "tools/offline/AudioFiles.h"
#include "tools/offline/FactoryPresets.h"
#include "tools/offline/ParameterSettings.h"
#include "tools/offline/StagedFile.h"
#include "tools/render/CommandLine.h"
#include "tools/render/FileJob.h"
#include "tools/render/LoudnessPlot.h"
#include "tools/render/Progress.h"
#include "tools/render/Report.h"
#include "tools/render/Snapshot.h"

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace render
{
namespace
{
// One run of the program: built, run once and dropped. renderAll() clears the records but not the
// claimed targets or the summary position, so a second run() on the same object would start from
// stale state.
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
            // A listing may be the whole job or come on top of one: the run goes on only if there
            // is an input to render, a state to save or a snapshot to take.
            if (options.inputs.empty() && ! options.saveStateFile && ! options.snapshotFile)
                return exitSuccess;
        }

        // Every setting is checked before any file is read or written.
        TESKDynamicsAudioProcessor settingsCheck;
        // This processor is set up the same way as the one for each file, so a bad setting ends
        // the run here. Notes are told on this pass only, as renderJob configures with `false`;
        // otherwise they would be repeated for every input. The processor is used again below for
        // the saved state and, if no file leaves one behind, for the snapshot.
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
        // An interrupted run ends here, without pictures, snapshot or report.
        if (interrupted())
            return exitInterrupted;
        // Must come before the failures are counted, because a picture that cannot be written
        // marks its record as failed.
        writePlots();

        auto failures = 0;
        for (const auto& record : records)
            if (! record.succeeded)
                ++failures;

        // With a single input the cause has already been printed, so a count would add nothing.
        if (failures > 0 && options.inputs.size() > 1)
            console.err << "tesk-render: " << failures << " of " << options.inputs.size() << " files failed\n";

        if (options.snapshotFile && ! writeSnapshot (lastProcessor != nullptr ? *lastProcessor : settingsCheck))
            ++failures;

        if (options.reportFile)
        {
            // The report is written even when files have failed. Its size is counted in UTF-8
            // bytes rather than characters, and the terminating zero is left out.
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

        // A failure outranks a missed audiobook check: exitNotCompliant is returned only when
        // everything was written, and one check that is not met is enough for it.
        if (failures > 0)
            return exitFileFailed;
        for (const auto& record : records)
            for (const auto& check : record.audiobookChecks)
                if (! check.compliant())
                    return exitNotCompliant;
        return exitSuccess;
    }

private:
    bool interrupted() const { return cancel != nullptr && cancel->load(); }

    // Files rendered at once report from their own threads; each line is written whole.
    void report (const juce::File& file, const juce::String& cause, FileRecord* record = nullptr)
    {
        // The lock is held over the pause and the message together, so no other report or summary
        // can come between them. The board takes its own lock inside pause() and never asks for
        // this one, so the two cannot deadlock.
        const std::lock_guard<std::mutex> guard (consoleLock);
        if (board != nullptr)
            board->pause();
        console.err << "tesk-render: " << file.getFullPathName() << ": " << cause << "\n" << std::flush;
        // Only the first cause is kept in the record; later ones still reach the console.
        if (record != nullptr && record->error.isEmpty())
            record->error = file.getFullPathName() + ": " + cause;
    }

    void reportSetting (const juce::String& message) { console.err << "tesk-render: " << message << "\n"; }

    // The order matters: the state file is loaded first, the preset is applied to that, and the
    // single settings come last, in the order given. The first failure is reported and ends the
    // set-up, leaving the processor partly configured, so callers must not go on with it after
    // `false`.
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

    // The state file counts as an input too, so that no output can replace it.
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
        // Only the name without its extension is used, so a/take.wav and b/take.wav both lead to
        // take.png; checkExtraOutputs() then finds the name twice and stops the run. The plot
        // folder must be set, as it is dereferenced here.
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

        // Each output is compared with those accepted before it, so every pair is checked once.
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

    // Decides whether one audio file may be written. Unlike checkExtraOutputs(), a refusal here
    // costs only this input: the cause goes into its record and the run carries on with the
    // others.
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
        // Holds the names claimed by inputs before this one, which may not exist on disk yet, so
        // the test for an existing file below would miss them.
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

    // What a worker needs to render one input. The index leads back to its record, its label on
    // the board and its place among the summaries, since the list of jobs is shorter than the list
    // of records when a claim fails.
    struct Job
    {
        size_t index;
        juce::File input;
        std::vector<Destination> destinations;
    };

    // The output names are claimed in the order of the inputs, before any file is rendered, so
    // that which of two inputs gets a contested name never depends on which finishes first.
    std::optional<Job> claim (size_t index)
    {
        // An empty result means that the input is not to be rendered; report() has then already
        // put the cause into the record.
        auto& record = records[index];
        const auto& input = record.input;
        std::unique_ptr<InputAudio> audio;
        if (const auto opened = InputAudio::open (formats, input, audio); opened.failed())
        {
            report (input, opened.getErrorMessage(), &record);
            return {};
        }

        std::vector<std::optional<FileType>> types (options.outputTypes.begin(), options.outputTypes.end());
        // With no type asked for, one empty entry makes the loop below run once and leaves the
        // type to chooseOutputFormat.
        if (types.empty())
            types.emplace_back();
        Job job { index, input, {} };
        for (const auto& type : types)
        {
            OutputWishes wishes { type, options.floatOutput, options.bitrateKbps, options.noDither,
                                  options.sampleRate };
            // An audiobook's MP3 is what the distributors take, unless asked otherwise.
            if (options.audiobook && type.value_or (audio->getType()) == FileType::mp3 && ! options.floatOutput)
            {
                // value_or keeps a bitrate or sample rate given on the command line and fills in
                // the audiobook figure only where there is none.
                wishes.bitrateKbps = options.bitrateKbps.value_or (audiobook::mp3Kbps);
                wishes.sampleRate = options.sampleRate.value_or (audiobook::mp3SampleRate);
            }
            const auto encoding = chooseOutputFormat (*audio, wishes);
            // Without a single output file the folder must be set, since it is dereferenced
            // without a test.
            const auto target =
                options.output ? *options.output : options.outputFolder->getChildFile (outputNameFor (input, encoding));
            if (! checkTarget (input, target, record))
                return {};
            job.destinations.push_back ({ target, encoding });
        }
        // The names are claimed only once all destinations of this input have passed, so an input
        // that is refused halfway does not block its names for a later one.
        for (const auto& destination : job.destinations)
            targets.push_back (destination.file);
        return job;
    }

    void renderAll()
    {
        records.clear();
        // All records are made before any job starts. Jobs hold references into this vector, and
        // adding to it later could move the records away from under them.
        for (const auto& input : options.inputs)
        {
            records.emplace_back();
            records.back().input = input;
        }

        const auto style = options.quiet           ? Progress::Style::none
                           : console.errIsTerminal ? Progress::Style::bar
                                                   : Progress::Style::lines;
        // A job count of zero or less means one worker per processor, and the outer max keeps at
        // least one.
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
        // An input that could not be claimed is marked as finished at once, because
        // printFinishedSummaries() stops at the first record that is not and would hold back all
        // later ones.
        for (size_t i = 0; i < records.size(); ++i)
            if (auto job = claim (i))
                jobs.push_back (std::move (*job));
            else
                finishedRecord (i);

        juce::StringArray labels;
        // Labels are taken from all records rather than from the jobs, because the board is
        // addressed by record index.
        for (const auto& record : records)
            labels.add (record.input.getFileName());
        board = std::make_unique<ProgressBoard> (console.err, style, labels);

        // The workers share this counter, and each increment hands out a different index, so no
        // job is rendered twice. A worker that finishes a short file simply takes the next one.
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> threads;
        // No more threads are started than there are jobs.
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
        // The board and the local variables that the workers refer to must outlive them, so
        // everything is joined before the board goes. From then on report() finds no board and
        // writes directly.
        for (auto& thread : threads)
            thread.join();
        board.reset();
    }

    // The flag is set under the lock because another worker may be reading it in
    // printFinishedSummaries().
    void finishedRecord (size_t index)
    {
        const std::lock_guard<std::mutex> guard (consoleLock);
        records[index].finished = true;
    }

    // Summaries appear in the order of the inputs: each as soon as every earlier file is done.
    void printFinishedSummaries()
    {
        const std::lock_guard<std::mutex> guard (consoleLock);
        // If the third of three files is done first, nothing is printed; when the first is done,
        // its summary follows, and the second then brings out both its own and the third.
        // `nextSummary` only moves forward, so no summary appears twice.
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

    // Runs one job on whichever thread calls it. Each job has a record of its own, so it can be
    // filled without the lock until it is marked as finished.
    void renderJob (const Job& job, const std::function<void (double)>& showProgress,
                    const std::function<void()>& endProgress)
    {
        auto& record = records[job.index];
        const auto started = juce::Time::getMillisecondCounterHiRes();
        // The callbacks lead back into this session, so messages from a worker go through
        // report(), and its processor gets the same settings as the first check, without the
        // notes.
        const JobContext context { options, cancel,
                                   [this] (const juce::File& file, const juce::String& cause, FileRecord* fileRecord)
                                   { report (file, cause, fileRecord); },
                                   [this] (TESKDynamicsAudioProcessor& processor)
                                   { return configure (processor, false); },
                                   consoleLock };
        FileJob fileJob (context, job.input, job.destinations, record);
        fileJob.run (showProgress, endProgress);
        record.secondsTaken = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        if (auto processor = fileJob.takeProcessor())
        {
            const std::lock_guard<std::mutex> guard (consoleLock);
            // The processor of the latest input is kept, whichever finishes last: if input 2 is
            // done before input 1, that of input 1 is dropped. The snapshot thus does not depend
            // on timing.
            if (job.index >= lastProcessorIndex || lastProcessor == nullptr)
            {
                lastProcessor = std::move (processor);
                lastProcessorIndex = job.index;
            }
        }
        // This has to be the last step: once the flag is set, another thread may print the
        // summary.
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
            // A plot folder takes precedence over a single plot file.
            if (options.plotFolder)
                picture = pictureFor (record.input);
            // Neither option is set, and that holds for every record, so the loop can end here.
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
            // The timeline is not needed after its picture, so its memory is released before the
            // next one is drawn.
            record.timeline = {};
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

    // The options and the console are only referred to and must outlive the session.
    const Options& options;
    const Console& console;
    // May be null, which interrupted() takes as a run that cannot be cancelled.
    const std::atomic<bool>* cancel;
    AudioFormats formats;
    std::vector<juce::File> targets;
    std::vector<FileRecord> records;
    size_t nextSummary = 0;
    // Guards the finished flags, `nextSummary` and the kept processor as well as the report lines
    // and summaries. Jobs receive it through their context.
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
    // The session is a temporary that is gone by the end of this statement, while the parsed
    // options it refers to live until the function returns.
    return Session (*parsed.options, console, cancel).run();
}
} // namespace render
