#include "tools/render/RenderApp.h"

#include "processor/host/PluginProcessor.h"
#include "tools/render/AudioFiles.h"
#include "tools/render/CommandLine.h"
#include "tools/render/FactoryPresets.h"
#include "tools/render/ParameterSettings.h"
#include "tools/render/Progress.h"
#include "tools/render/Renderer.h"
#include "tools/render/Snapshot.h"
#include "tools/render/StagedFile.h"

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

        auto failures = 0;
        for (const auto& input : options.inputs)
        {
            if (! renderFile (input))
                ++failures;
            if (interrupted())
                return exitInterrupted;
        }

        if (failures > 0 && options.inputs.size() > 1)
            console.err << "tesk-render: " << failures << " of " << options.inputs.size() << " files failed\n";

        if (options.snapshotFile && ! writeSnapshot (lastProcessor != nullptr ? *lastProcessor : settingsCheck))
            ++failures;

        return failures > 0 ? exitFileFailed : exitSuccess;
    }

private:
    bool interrupted() const { return cancel != nullptr && cancel->load(); }

    void report (const juce::File& file, const juce::String& cause) const
    {
        console.err << "tesk-render: " << file.getFullPathName() << ": " << cause << "\n";
    }

    void reportSetting (const juce::String& message) const { console.err << "tesk-render: " << message << "\n"; }

    bool configure (TESKDynamicsAudioProcessor& processor, bool tellNotes) const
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

    // The state and snapshot files are written once per run, so they are checked before any audio.
    bool checkExtraOutputs() const
    {
        std::vector<juce::File> written;
        for (const auto& file : { options.saveStateFile, options.snapshotFile })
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

    bool checkTarget (const juce::File& input, const juce::File& target)
    {
        for (const auto& file : readFiles())
            if (isSameFile (target, file))
            {
                report (target, file == input ? "is the input file, which is never written over"
                                              : "is an input of this run and is never written over");
                return false;
            }
        for (const auto& file : { options.saveStateFile, options.snapshotFile })
            if (file && isSameFile (target, *file))
            {
                report (target, "is also named as another output");
                return false;
            }
        for (const auto& earlier : targets)
            if (isSameFile (target, earlier))
            {
                report (target, "is already the output of another input (" + input.getFileName() + " is skipped)");
                return false;
            }
        if (target.isDirectory())
        {
            report (target, "is a folder");
            return false;
        }
        if (target.exists() && ! options.force)
        {
            report (target, "already exists (use --force to replace it)");
            return false;
        }
        return true;
    }

    bool renderFile (const juce::File& input)
    {
        std::unique_ptr<InputAudio> audio;
        if (const auto opened = InputAudio::open (formats, input, audio); opened.failed())
        {
            report (input, opened.getErrorMessage());
            return false;
        }

        const auto encoding = chooseOutputFormat (formats, *audio, options.floatOutput);
        const auto target =
            options.output ? *options.output : options.outputFolder->getChildFile (outputNameFor (input, encoding));

        if (const auto named = checkOutputName (formats, encoding, target); named.failed())
        {
            report (target, named.getErrorMessage());
            return false;
        }
        if (! checkTarget (input, target))
            return false;
        targets.push_back (target);

        auto processor = std::make_unique<TESKDynamicsAudioProcessor>();
        if (! configure (*processor, false))
            return false;
        if (const auto prepared =
                prepareProcessor (*processor, audio->getSampleRate(), audio->getNumChannels(), options.blockSize);
            prepared.failed())
        {
            report (input, prepared.getErrorMessage());
            return false;
        }

        juce::String error;
        const auto staged = StagedFile::create (target, error);
        if (staged == nullptr)
        {
            report (target, error);
            return false;
        }

        auto stream = staged->createStream();
        std::unique_ptr<juce::AudioFormatWriter> formatWriter (encoding.format->createWriterFor (
            stream.get(), audio->getSampleRate(), static_cast<unsigned int> (audio->getNumChannels()),
            encoding.bitsPerSample, {}, flacCompressionLevel));
        if (formatWriter == nullptr)
        {
            report (target, "cannot be written as " + describeEncoding (encoding) + " at "
                                + juce::String (audio->getSampleRate(), 0) + " Hz");
            return false;
        }
        stream.release(); // the writer owns it now
        SampleWriter writer (std::move (formatWriter), options.blockSize);

        auto failedFile = input;
        const auto read = [&] (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
        {
            failedFile = input;
            return audio->read (buffer, start, numSamples);
        };
        const auto write = [&] (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
        {
            failedFile = target;
            if (writer.write (buffer, start, numSamples))
                return juce::Result::ok();
            const auto status = staged->getWriteStatus();
            return status.failed() ? status : juce::Result::fail ("writing failed");
        };

        const auto style = options.quiet           ? Progress::Style::none
                           : console.errIsTerminal ? Progress::Style::bar
                                                   : Progress::Style::lines;
        Progress progress (console.err, style, input.getFileName());
        RenderSettings settings { options.blockSize, options.keepLatency, cancel };
        RenderStats stats;

        const auto rendered = renderThrough (
            *processor, audio->getLengthInSamples(), audio->getNumChannels(), read, write, settings,
            [&] (double fraction) { progress.update (fraction); }, stats);
        progress.finish();
        if (rendered.failed())
        {
            report (failedFile, rendered.getErrorMessage());
            return false;
        }

        writer.close();
        if (const auto committed = staged->commit (options.force); committed.failed())
        {
            report (target, committed.getErrorMessage());
            return false;
        }

        console.out << formatSummary (input.getFullPathName(), target.getFullPathName(), stats) << std::flush;
        lastProcessor = std::move (processor);
        return true;
    }

    bool writeSnapshot (juce::AudioProcessor& processor) const
    {
        const auto snapshot = writeEditorSnapshot (processor, options.page, *options.snapshotFile, options.force);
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
    std::unique_ptr<TESKDynamicsAudioProcessor> lastProcessor;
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
