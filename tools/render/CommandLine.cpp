#include "tools/render/CommandLine.h"

#include "processor/host/ParameterIds.h"

namespace render
{
namespace
{
struct Parser
{
    const juce::StringArray& arguments;
    const juce::File& workingDirectory;
    int index = 0;
    juce::String error;

    bool fail (const juce::String& message)
    {
        if (error.isEmpty())
            error = message;
        return false;
    }

    // The value of an option given as "--name value" or "--name=value".
    bool takeValue (const juce::String& name, const juce::String& inlineValue, bool hasInlineValue, juce::String& value)
    {
        if (hasInlineValue)
            value = inlineValue;
        else if (index + 1 < arguments.size())
            value = arguments[++index];
        else
            return fail (name + " needs a value");

        if (value.isEmpty())
            return fail (name + " needs a value");
        return true;
    }

    juce::File fileFrom (const juce::String& path) const { return workingDirectory.getChildFile (path); }
};

bool parseBlockSize (const juce::String& text, int& blockSize)
{
    if (! text.containsOnly ("0123456789") || text.length() > 6)
        return false;
    blockSize = text.getIntValue();
    return blockSize >= minBlockSize && blockSize <= maxBlockSize;
}
} // namespace

ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    Options options;
    Parser parser { arguments, workingDirectory, 0, {} };
    juce::StringArray positional;
    auto optionsEnded = false;
    auto pageGiven = false;

    for (; parser.index < arguments.size() && parser.error.isEmpty(); ++parser.index)
    {
        const auto argument = arguments[parser.index];

        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            positional.add (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        const auto hasInlineValue = argument.startsWith ("--") && argument.containsChar ('=');
        const auto name = hasInlineValue ? argument.upToFirstOccurrenceOf ("=", false, false) : argument;
        const auto inlineValue = argument.fromFirstOccurrenceOf ("=", false, false);
        juce::String value;

        const auto flag = [&] (bool& target)
        {
            if (hasInlineValue)
                parser.fail (name + " takes no value");
            target = true;
        };

        if (name == "-h" || name == "--help")
            flag (options.showHelp);
        else if (name == "--float")
            flag (options.floatOutput);
        else if (name == "--keep-latency")
            flag (options.keepLatency);
        else if (name == "-f" || name == "--force")
            flag (options.force);
        else if (name == "-q" || name == "--quiet")
            flag (options.quiet);
        else if (name == "--list-params")
            flag (options.listParameters);
        else if (name == "--list-presets")
            flag (options.listPresets);
        else if (name == "--bypass")
        {
            auto unused = false;
            flag (unused);
            options.settings.push_back ({ ParameterIds::globalBypass, "on" });
        }
        else if (name == "-o" || name == "--output-dir")
        {
            if (parser.takeValue (name, inlineValue, hasInlineValue, value))
                options.outputFolder = parser.fileFrom (value);
        }
        else if (name == "--block")
        {
            if (parser.takeValue (name, inlineValue, hasInlineValue, value)
                && ! parseBlockSize (value, options.blockSize))
                parser.fail ("--block " + value + ": the block size must be a whole number from "
                             + juce::String (minBlockSize) + " to " + juce::String (maxBlockSize));
        }
        else if (name == "--set")
        {
            if (parser.takeValue (name, inlineValue, hasInlineValue, value))
            {
                const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
                const auto setting = value.fromFirstOccurrenceOf ("=", false, false).trim();
                if (! value.containsChar ('=') || id.isEmpty() || setting.isEmpty())
                    parser.fail ("--set " + value + ": write it as ID=VALUE, for example --set voice_threshold=-20");
                else
                    options.settings.push_back ({ id, setting });
            }
        }
        else if (name == "--mode")
        {
            if (parser.takeValue (name, inlineValue, hasInlineValue, value))
                options.settings.push_back ({ ParameterIds::mode, value });
        }
        else if (name == "--state")
        {
            if (parser.takeValue (name, inlineValue, hasInlineValue, value))
                options.stateFile = parser.fileFrom (value);
        }
        else if (name == "--preset")
        {
            if (parser.takeValue (name, inlineValue, hasInlineValue, value))
                options.preset = value;
        }
        else if (name == "--save-state")
        {
            if (parser.takeValue (name, inlineValue, hasInlineValue, value))
                options.saveStateFile = parser.fileFrom (value);
        }
        else if (name == "--snapshot")
        {
            if (parser.takeValue (name, inlineValue, hasInlineValue, value))
                options.snapshotFile = parser.fileFrom (value);
        }
        else if (name == "--page")
        {
            pageGiven = true;
            if (parser.takeValue (name, inlineValue, hasInlineValue, value))
            {
                if (value == "main")
                    options.page = EditorPage::main;
                else if (value == "deess")
                    options.page = EditorPage::deess;
                else
                    parser.fail ("--page " + value + ": the page is main or deess");
            }
        }
        else
            parser.fail ("unknown option " + name);
    }

    if (parser.error.isNotEmpty())
        return { {}, parser.error };
    if (options.showHelp)
        return { options, {} };

    // Each is a whole state to start from, so only one of them can be.
    if (options.stateFile && options.preset)
        return { {}, "--state and --preset each give the whole starting state; choose one" };

    const auto worksWithoutAudio =
        options.listParameters || options.listPresets || options.saveStateFile || options.snapshotFile;

    if (options.outputFolder)
    {
        for (const auto& path : positional)
            options.inputs.push_back (parser.fileFrom (path));
        if (options.inputs.empty() && ! worksWithoutAudio)
            return { {}, "-o " + options.outputFolder->getFullPathName() + " needs at least one input file" };
    }
    else if (positional.size() == 2)
    {
        options.inputs.push_back (parser.fileFrom (positional[0]));
        options.output = parser.fileFrom (positional[1]);
    }
    else if (positional.size() == 1)
        return { {}, "missing OUTPUT after " + positional[0] + " (or use -o DIR to name a folder for the results)" };
    else if (positional.size() > 2)
        return { {}, "too many files: give INPUT OUTPUT, or -o DIR followed by the inputs" };
    else if (! worksWithoutAudio)
        return { {}, "missing INPUT and OUTPUT" };

    if (pageGiven && ! options.snapshotFile)
        return { {}, "--page chooses the page of --snapshot, which is missing" };

    return { options, {} };
}

juce::String usageText()
{
    return R"(Usage: tesk-render INPUT OUTPUT [options]
  or:  tesk-render -o DIR INPUT... [options]

Runs audio files through TESK Dynamics as a host would, block by block at the file's own sample
rate. Reads WAV, AIFF and FLAC, mono or stereo, and writes the result in the input's format and
bit depth. The output has the input's length and lines up with it sample for sample.

Input and output:
  -o, --output-dir DIR   write each result into DIR under its input's name
  --float                write 32-bit float WAV instead of the input's format
  -f, --force            replace an OUTPUT that exists (an input is never replaced)

Settings (applied in this order: --state or --preset, then --mode, --bypass and --set as given):
  --set ID=VALUE         set a parameter in its own units, e.g. --set voice_threshold=-24
  --mode voice|pulse     choose the bank that is heard
  --bypass               switch the plug-in's bypass on
  --state FILE           load a saved plug-in state
  --preset NAME          start from a factory preset, e.g. --preset "Podcast Voice"
  --save-state FILE      save the resulting state (a block as hosts store it)
  --list-params          print every parameter with its range, step, default and unit
  --list-presets         print the factory presets, each with what it is for

Processing:
  --block N              block size handed to the plug-in (default 512)
  --keep-latency         write the plug-in's output as a host receives it, delayed by its latency

Output on the terminal:
  -q, --quiet            no progress display (summaries still go to standard output)
  --snapshot PNG         after processing, draw the plug-in window with its meters into PNG
  --page main|deess      the page of the window to draw (default main)
  -h, --help             this text

Exit status: 0 when every file was rendered, 1 when a file failed, 2 when the command line or a
setting was wrong (nothing is processed then).
)";
}
} // namespace render
