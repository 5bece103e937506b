#include "tools/render/CommandLine.h"

#include "processor/host/ParameterIds.h"
#include "tools/render/Delivery.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

// The whole text must be the number, so that a typing slip is not read as some other value.
bool parseNumber (const juce::String& text, double lowest, double highest, double& number)
{
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    number = std::strtod (utf8.c_str(), &end);
    return end != utf8.c_str() && *end == '\0' && std::isfinite (number) && number >= lowest && number <= highest;
}

bool parseBlockSize (const juce::String& text, int& blockSize)
{
    if (! text.containsOnly ("0123456789") || text.length() > 6)
        return false;
    blockSize = text.getIntValue();
    return blockSize >= minBlockSize && blockSize <= maxBlockSize;
}

// A plain decimal number, so that "nan", "inf" and exponents are refused rather than guessed at.
bool parseScale (const juce::String& text, float& scale)
{
    if (! text.containsOnly ("0123456789.") || text.indexOfChar ('.') != text.lastIndexOfChar ('.')
        || ! text.containsAnyOf ("0123456789") || text.length() > 12)
        return false;
    scale = static_cast<float> (text.getDoubleValue());
    return scale >= minSnapshotScale && scale <= maxSnapshotScale;
}
} // namespace

ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    Options options;
    Parser parser { arguments, workingDirectory, 0, {} };
    juce::StringArray positional;
    auto optionsEnded = false;
    auto pageGiven = false;
    auto scaleGiven = false;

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
        else if (name == "--scale")
        {
            scaleGiven = true;
            if (parser.takeValue (name, inlineValue, hasInlineValue, value)
                && ! parseScale (value, options.snapshotScale))
                parser.fail ("--scale " + value + ": the scale must be a number from 1 to 2, for example 1.5");
        }
        else if (name == "--loudness")
        {
            auto lufs = 0.0;
            if (parser.takeValue (name, inlineValue, hasInlineValue, value)
                && ! parseNumber (value, lowestTargetLufs, highestTargetLufs, lufs))
                parser.fail ("--loudness " + value + ": the target is a loudness from -70 to -5 LUFS");
            options.loudnessLufs = lufs;
        }
        else if (name == "--true-peak")
        {
            auto ceiling = 0.0;
            if (parser.takeValue (name, inlineValue, hasInlineValue, value)
                && ! parseNumber (value, lowestCeilingDb, highestCeilingDb, ceiling))
                parser.fail ("--true-peak " + value + ": the ceiling is a true peak from -9 to 0 dBTP");
            options.truePeakDb = ceiling;
        }
        else if (name == "--target")
        {
            if (parser.takeValue (name, inlineValue, hasInlineValue, value))
            {
                const auto* named = std::find_if (std::begin (namedTargets), std::end (namedTargets),
                                                  [&] (const NamedTarget& t) { return value == t.name; });
                if (named == std::end (namedTargets))
                    parser.fail ("--target " + value + ": the targets are podcast, r128, atsc and streaming");
                else
                {
                    options.loudnessLufs = named->loudnessLufs;
                    options.truePeakDb = named->truePeakDb;
                }
            }
        }
        else if (name == "--report")
        {
            if (parser.takeValue (name, inlineValue, hasInlineValue, value))
                options.reportFile = parser.fileFrom (value);
        }
        else if (name == "--plot")
        {
            if (parser.takeValue (name, inlineValue, hasInlineValue, value))
                options.plotFile = parser.fileFrom (value);
        }
        else if (name == "--plot-dir")
        {
            if (parser.takeValue (name, inlineValue, hasInlineValue, value))
                options.plotFolder = parser.fileFrom (value);
        }
        else if (name == "-j" || name == "--jobs")
        {
            auto jobs = 0.0;
            if (parser.takeValue (name, inlineValue, hasInlineValue, value)
                && (! parseNumber (value, 1.0, maxJobs, jobs) || jobs != std::floor (jobs)))
                parser.fail (name + " " + value + ": the number of files rendered at once is a whole number from 1 to "
                             + juce::String (maxJobs));
            options.jobs = static_cast<int> (jobs);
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
    if (scaleGiven && ! options.snapshotFile)
        return { {}, "--scale chooses the size of --snapshot, which is missing" };

    if (options.plotFile && options.plotFolder)
        return { {}, "--plot names one picture and --plot-dir a folder for one per input; choose one" };
    if (options.plotFile && options.inputs.size() > 1)
        return { {}, "--plot names one picture, but there are several inputs (use --plot-dir DIR for one per input)" };

    if (options.truePeakDb && ! options.loudnessLufs)
        return { {}, "--true-peak is the ceiling of a loudness target, which is missing (add --loudness or --target)" };
    if (options.loudnessLufs && ! options.truePeakDb)
        options.truePeakDb = defaultCeilingDb;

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
  -j, --jobs N           render N files at once (default: one per processor core); each
                         result is the same as with -j 1, the summaries keep the input order

Delivery at a loudness target (after the plug-in: a gain to the target, then a true-peak limiter):
  --loudness LUFS        integrated loudness of the result, -70 to -5 (EBU R128 / BS.1770)
  --true-peak DBTP       ceiling for the true peak, -9 to 0 (default -1)
  --target NAME          podcast (-16 LUFS, -1 dBTP), r128 (-23, -1), atsc (-24, -2) or
                         streaming (-14, -1); a later --loudness or --true-peak replaces its half

  --report FILE.json     write what was done to every file as one JSON document
  --plot PNG             draw the input and output loudness and the gain reductions over time
  --plot-dir DIR         with several inputs: one such picture per input, named after it

Output on the terminal:
  -q, --quiet            no progress display (summaries still go to standard output)
  --snapshot PNG         after processing, draw the plug-in window with its meters into PNG
  --page main|deess      the page of the window to draw (default main)
  --scale S              draw the window S times its size, 1 to 2 (default 1), e.g. 2 for a HiDPI screen
  -h, --help             this text

Exit status: 0 when every file was rendered, 1 when a file failed, 2 when the command line or a
setting was wrong (nothing is processed then).
)";
}
} // namespace render
