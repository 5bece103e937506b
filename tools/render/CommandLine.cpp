/*
 * Turns the program's arguments into one Options value or one error message, and holds the help
 * text. A single loop walks the arguments in order: each branch recognises an option, takes its
 * value through Parser and stores it, while everything else is gathered as a file name. Rules that
 * involve several options wait until the loop has ended, because options may come in any order.
 * Some of those later steps also fill in Options, so their order matters. Paths are only resolved
 * against the working directory here; whether a file exists is left to the caller.
 */
#include "tools/render/CommandLine.h"

#include "processor/host/ParameterIds.h"
#include "tools/delivery/Audiobook.h"
#include "tools/delivery/Delivery.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace render
{
namespace
{
// Position and error state shared by the argument loop and takeValue, which both move `index`. The
// two references mean that the argument list and the working directory must outlive the parser.
struct Parser
{
    const juce::StringArray& arguments;
    const juce::File& workingDirectory;
    int index = 0;
    // Empty means that all is well so far. Any text here ends the argument loop before the next
    // argument is read.
    juce::String error;

    // Returning false lets takeValue report and give up in one statement; the option branches
    // ignore the result, since the loop looks at `error` itself.
    bool fail (const juce::String& message)
    {
        // The first message wins. One option can fail more than once, as --format does with two
        // unknown extensions, and the user then reads about the first.
        if (error.isEmpty())
            error = message;
        return false;
    }

    // The value of an option given as "--name value" or "--name=value".
    bool takeValue (const juce::String& name, const juce::String& inlineValue, bool hasInlineValue, juce::String& value)
    {
        // An inline value leaves `index` alone. Otherwise the next argument is consumed here, and
        // the loop's own increment then steps past it. That argument is taken as it stands, even
        // with a leading dash, which is what makes "--loudness -16" work.
        if (hasInlineValue)
            value = inlineValue;
        else if (index + 1 < arguments.size())
            value = arguments[++index];
        else
            return fail (name + " needs a value");

        // Catches both "--preset=" and an empty quoted argument, so no branch has to deal with an
        // empty value.
        if (value.isEmpty())
            return fail (name + " needs a value");
        return true;
    }

    // An absolute path comes back unchanged; a relative one is taken from the given folder, not
    // from the process's current directory.
    juce::File fileFrom (const juce::String& path) const { return workingDirectory.getChildFile (path); }
};

// The whole text must be the number, so that a typing slip is not read as some other value.
bool parseNumber (const juce::String& text, double lowest, double highest, double& number)
{
    // `end` will point into this string, so it has to stay alive until the return statement has
    // looked at it.
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    number = std::strtod (utf8.c_str(), &end);
    // Each test refuses something else: no number at all ("abc" leaves `end` at the start),
    // trailing text ("16x" stops at the x), "nan" and "inf", which strtod accepts, and values
    // outside the range. Both bounds are allowed values. Exponents pass, so "1e3" is 1000.
    return end != utf8.c_str() && *end == '\0' && std::isfinite (number) && number >= lowest && number <= highest;
}

// Stricter than parseNumber: signs, points, spaces and exponents are all refused, so "+512" and
// "512.0" fail.
bool parseBlockSize (const juce::String& text, int& blockSize)
{
    // Six digits at most reach 999999, which keeps the conversion below from overflowing an int.
    // Leading zeros count towards the length: "000512" is 512, "0000512" is refused.
    if (! text.containsOnly ("0123456789") || text.length() > 6)
        return false;
    blockSize = text.getIntValue();
    return blockSize >= minBlockSize && blockSize <= maxBlockSize;
}

// A plain decimal number, so that "nan", "inf" and exponents are refused rather than guessed at.
bool parseScale (const juce::String& text, float& scale)
{
    // The first and the last point must be the same one: "1.5" gives index 1 twice, "1.2.3" gives
    // 1 and 3 and is refused, and "2" gives -1 twice and passes. The digit test is there for a
    // lone ".", which the other tests would let through.
    if (! text.containsOnly ("0123456789.") || text.indexOfChar ('.') != text.lastIndexOfChar ('.')
        || ! text.containsAnyOf ("0123456789") || text.length() > 12)
        return false;
    scale = static_cast<float> (text.getDoubleValue());
    return scale >= minSnapshotScale && scale <= maxSnapshotScale;
}
} // namespace

// Returns the options with an empty error, or default options with the message; a caller never
// gets half-read options along with an error.
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    Options options;
    Parser parser { arguments, workingDirectory, 0, {} };
    juce::StringArray positional;
    // Set by "--", after which every argument is a file name, so that a file called "-take1.wav"
    // can be given.
    auto optionsEnded = false;
    // The page and the scale hold a value whether or not they were asked for, so these flags are
    // what tells a given one from the default. The loudness needs its flag because --target writes
    // the same field.
    auto pageGiven = false;
    auto scaleGiven = false;
    auto loudnessGiven = false;

    // `index` may also move inside the body, when takeValue consumes the following argument.
    for (; parser.index < arguments.size() && parser.error.isEmpty(); ++parser.index)
    {
        const auto argument = arguments[parser.index];

        // A lone "-" counts as a file name, not as an option.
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

        // Only long options can carry a value after "=", so "-o=DIR" is looked up under that whole
        // name and ends as unknown. The split is at the first "=": "--set=voice_threshold=-24"
        // gives the name "--set" and the value "voice_threshold=-24".
        const auto hasInlineValue = argument.startsWith ("--") && argument.containsChar ('=');
        const auto name = hasInlineValue ? argument.upToFirstOccurrenceOf ("=", false, false) : argument;
        const auto inlineValue = argument.fromFirstOccurrenceOf ("=", false, false);
        juce::String value;

        // Refuses "--float=no", which would otherwise switch the option on. The target is set even
        // then, but the error makes the whole result be dropped.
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
        else if (name == "--no-dither")
            flag (options.noDither);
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
            // Bypass has no field of its own in this branch: it joins the settings list, which
            // keeps it in order with --mode and --set. The local variable only lets `flag` refuse
            // an inline value.
            auto unused = false;
            flag (unused);
            options.settings.push_back ({ ParameterIds::globalBypass, "on" });
        }
        else if (name == "-o" || name == "--output-dir")
        {
            if (parser.takeValue (name, inlineValue, hasInlineValue, value))
                options.outputFolder = parser.fileFrom (value);
        }
        else if (name == "--format")
        {
            if (parser.takeValue (name, inlineValue, hasInlineValue, value))
                for (const auto& extension : juce::StringArray::fromTokens (value, ",", ""))
                {
                    // Extensions add up over repeated options, in the order given and without
                    // duplicates: "--format mp3,flac --format mp3" leaves MP3 and FLAC, so each
                    // format is listed once.
                    const auto type = fileTypeForExtension (extension.trim());
                    if (! type)
                        parser.fail ("--format " + value + ": '" + extension.trim()
                                     + "' is not a format tesk-render writes (" + knownExtensions() + ")");
                    else if (std::find (options.outputTypes.begin(), options.outputTypes.end(), *type)
                             == options.outputTypes.end())
                        options.outputTypes.push_back (*type);
                }
        }
        else if (name == "--bitrate")
        {
            // This range is only a coarse one. What a format accepts is checked after the loop,
            // because --format or OUTPUT may still follow.
            auto kbps = 0.0;
            if (parser.takeValue (name, inlineValue, hasInlineValue, value)
                && (! parseNumber (value, 1.0, 1000.0, kbps) || kbps != std::floor (kbps)))
                parser.fail ("--bitrate " + value + ": the bit rate is a whole number of kbit/s");
            options.bitrateKbps = static_cast<int> (kbps);
        }
        else if (name == "--tag")
        {
            if (parser.takeValue (name, inlineValue, hasInlineValue, value))
            {
                // The key is trimmed and lower-cased, while the text is kept exactly as given and
                // may be empty. Only the first "=" separates them: "Title=A=B" becomes the key
                // "title" with the text "A=B".
                const auto key = value.upToFirstOccurrenceOf ("=", false, false).trim().toLowerCase();
                const auto text = value.fromFirstOccurrenceOf ("=", false, false);
                if (! value.containsChar ('=') || key.isEmpty())
                    parser.fail ("--tag " + value + ": write it as KEY=VALUE, for example --tag title=\"Episode 12\"");
                else if (! isTagKey (key))
                    parser.fail (
                        "--tag " + value + ": '" + key + "' is not a tag tesk-render writes (the keys are "
                        + juce::StringArray (tagKeys, static_cast<int> (std::size (tagKeys))).joinIntoString (", ")
                        + ")");
                else
                    options.tags.push_back ({ key, text });
            }
        }
        else if (name == "--rate")
        {
            // parseNumber lets fractions through, so the comparison with floor refuses them:
            // "44100.5" fails, while "44100.0" is accepted as 44100.
            auto rate = 0.0;
            if (parser.takeValue (name, inlineValue, hasInlineValue, value)
                && (! parseNumber (value, lowestSampleRate, highestSampleRate, rate) || rate != std::floor (rate)))
                parser.fail ("--rate " + value + ": the sample rate is a whole number of hertz from "
                             + juce::String (lowestSampleRate, 0) + " to " + juce::String (highestSampleRate, 0));
            options.sampleRate = rate;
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
                // Unlike a tag's text, the setting is trimmed and must not be empty. Whether the
                // id names a parameter is not checked here.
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
            // Stored as an ordinary setting, so its place among --set and --bypass is kept; the
            // value itself is not checked here.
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
            // Noted before the value is read, so the check after the loop depends on the option
            // being present and not on its value differing from the default.
            scaleGiven = true;
            if (parser.takeValue (name, inlineValue, hasInlineValue, value)
                && ! parseScale (value, options.snapshotScale))
                parser.fail ("--scale " + value + ": the scale must be a number from 1 to 2, for example 1.5");
        }
        else if (name == "--loudness")
        {
            // Stays set whatever follows, so --loudness together with --target audiobook is
            // refused in either order.
            loudnessGiven = true;
            auto lufs = 0.0;
            // The bounds come from constants but the message spells them out, so both have to
            // change together. The same holds for --true-peak and --scale.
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
                // Tested before the table result, so this name gets its own branch whatever the
                // table holds. The RMS level goes into the loudness field, and `audiobook` is what
                // tells the two meanings apart.
                if (value == "audiobook")
                {
                    options.audiobook = true;
                    options.loudnessLufs = audiobook::targetRmsDb;
                    options.truePeakDb = audiobook::peakCeilingDb;
                }
                else if (named == std::end (namedTargets))
                    parser.fail ("--target " + value
                                 + ": the targets are podcast, r128, atsc, streaming and audiobook");
                else
                {
                    // The last --target wins: "--target audiobook --target podcast" must not leave
                    // the RMS meaning switched on. Both halves are overwritten, so an earlier
                    // --true-peak is lost, while a later one replaces the ceiling.
                    options.audiobook = false;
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
            // "-j 4", "--jobs 4" and "--jobs=4" are understood; "-j4" matches no name and is
            // reported as unknown.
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

    // Comes before the help test, so a wrong option is reported even when --help is also given.
    if (parser.error.isNotEmpty())
        return { {}, parser.error };
    // Leaves before the checks below, which would otherwise complain that a bare "--help" names no
    // files.
    if (options.showHelp)
        return { options, {} };

    // Each is a whole state to start from, so only one of them can be.
    if (options.stateFile && options.preset)
        return { {}, "--state and --preset each give the whole starting state; choose one" };

    // Each of these gives the program something to do without audio, so a command line with no
    // files is complete. --state or --preset alone does not count.
    const auto worksWithoutAudio =
        options.listParameters || options.listPresets || options.saveStateFile || options.snapshotFile;

    // The folder decides how file names are read: with it, each one is an input, even when there
    // are exactly two; without it, two names are INPUT and OUTPUT. A single name without a folder
    // is an error even with --snapshot or --save-state.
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

    // Must run before the next block, which fills `outputTypes` from OUTPUT's extension;
    // afterwards a --format that was given could no longer be told from a derived type.
    if (! options.outputTypes.empty() && ! options.outputFolder)
        return { {},
                 "--format names the formats written into the folder of -o DIR, which is missing (with INPUT "
                 "OUTPUT, OUTPUT's extension gives the format)" };
    if (options.output)
    {
        // getFileExtension keeps the dot, so the lookup gets ".mp3" here but "mp3" from --format
        // and has to take both forms.
        const auto type = fileTypeForExtension (options.output->getFileExtension());
        if (! type)
            return { {},
                     options.output->getFullPathName() + ": tesk-render writes the format its extension names, "
                         + "one of " + knownExtensions() };
        options.outputTypes = { *type };
    }
    // From here on `outputTypes` describes either form of the command line. It is empty when -o
    // comes without --format, or when there are no files, and then this loop and the one below
    // have nothing to judge.
    for (const auto type : options.outputTypes)
        if (options.floatOutput && type != FileType::wav)
            return { {}, juce::String ("--float writes 32-bit float WAV, not ") + describeType (type).name };
    if (options.bitrateKbps)
    {
        // Counts the outputs that have a bit rate at all: with "--format mp3,flac --bitrate 128"
        // FLAC is skipped and the count is 1, so the option is accepted.
        auto compressed = 0;
        for (const auto type : options.outputTypes)
        {
            const auto& info = describeType (type);
            if (! info.compressed)
                continue;
            ++compressed;
            // One rate serves all outputs, so it must suit each compressed one. By the ranges in
            // the usage text, 300 suits MP3 (32 to 320) but not Opus (6 to 256), so asking for
            // both at 300 fails.
            if (*options.bitrateKbps < info.lowestKbps || *options.bitrateKbps > info.highestKbps)
                return { {},
                         "--bitrate " + juce::String (*options.bitrateKbps) + ": " + info.name + " is written at "
                             + juce::String (info.lowestKbps) + " to " + juce::String (info.highestKbps) + " kbit/s" };
        }
        // An empty list is let through, since the formats are not known at this point.
        if (compressed == 0 && ! options.outputTypes.empty())
            return { {}, "--bitrate sets the bit rate of MP3, Ogg Vorbis and Opus outputs, and none is written" };
    }

    if (pageGiven && ! options.snapshotFile)
        return { {}, "--page chooses the page of --snapshot, which is missing" };
    if (scaleGiven && ! options.snapshotFile)
        return { {}, "--scale chooses the size of --snapshot, which is missing" };

    if (options.plotFile && options.plotFolder)
        return { {}, "--plot names one picture and --plot-dir a folder for one per input; choose one" };
    // Several inputs are possible only with -o; one input in a folder run may still use --plot.
    if (options.plotFile && options.inputs.size() > 1)
        return { {}, "--plot names one picture, but there are several inputs (use --plot-dir DIR for one per input)" };

    // Both options write the same field in different units. --true-peak is still allowed with the
    // audiobook target, as it only replaces the ceiling.
    if (options.audiobook && loudnessGiven)
        return { {}, "--loudness sets an integrated loudness, and --target audiobook an RMS level; choose one" };
    // After this test and the default below, the loudness and the ceiling are either both set or
    // both unset. "--loudness -16" alone, for example, goes on with -16 and the default ceiling.
    if (options.truePeakDb && ! options.loudnessLufs)
        return { {}, "--true-peak is the ceiling of a loudness target, which is missing (add --loudness or --target)" };
    if (options.loudnessLufs && ! options.truePeakDb)
        options.truePeakDb = defaultCeilingDb;

    return { options, {} };
}

// The ranges, defaults and target values in this text are typed in by hand, so a change to a
// constant or an option has to be repeated here.
juce::String usageText()
{
    // A raw string: line breaks and indentation are printed as they stand, and the text starts
    // right after the opening parenthesis to avoid a blank first line. It ends at the first
    // closing parenthesis followed directly by a double quote, so that pair must not occur in the
    // text.
    return R"(Usage: tesk-render INPUT OUTPUT [options]
  or:  tesk-render -o DIR INPUT... [options]

Runs audio files through TESK Dynamics as a host would, block by block at the file's own sample
rate. Reads WAV, AIFF, FLAC, Ogg Vorbis, Opus and MP3, mono or stereo. OUTPUT's extension
gives its format: .wav .aif/.aiff .flac (at the input's bit depth, 24 bits from a compressed
input), .ogg (Ogg Vorbis), .opus or .mp3; any other extension is refused. The output has the
input's length and lines up with it sample for sample.

Input and output:
  -o, --output-dir DIR   write each result into DIR under its input's name
  --format EXT[,EXT...]  with -o DIR: write each input in these formats from one render, e.g.
                         --format mp3,flac (default: the input's format)
  --bitrate KBPS         bit rate of compressed outputs: MP3 constant, 32 to 320 (default 128);
                         Opus nominal, 6 to 256 (default 64); Ogg Vorbis nominal, 64 to 500
                         (default 160)
  --rate HZ              resample the results to HZ (libsoxr, high quality) after the plug-in,
                         which runs at the input's rate; a format that does not take a rate
                         gets the nearest it does (Opus: 48000 only; MP3: 32000, 44100, 48000),
                         said in the summary
  --tag KEY=VALUE        tag every result: title, artist, album, date, genre, comment or
                         tracknumber (ID3v2 in MP3 and AIFF, Vorbis comments in Ogg, Opus and
                         FLAC, an INFO list in WAV); repeat it for several
  --float                write 32-bit float WAV instead of the input's format
  --no-dither            round integer outputs of 24 bits or fewer without dither (by default
                         they get triangular dither of one step at their last bit)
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
                         streaming (-14, -1); a later --loudness or --true-peak replaces its half;
                         or audiobook: RMS -20 dBFS over the whole file, true peaks at most
                         -3 dBTP, an .mp3 at 192 kbit/s constant and 44100 Hz, each result
                         checked against an audiobook distributor's requirements (RMS -23 to
                         -18 dBFS, peak at most -3 dBFS, noise floor at most -60 dBFS, MP3 192
                         kbit/s constant at 44.1 kHz); one not met is still written (exit 3)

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
setting was wrong (nothing is processed then), 3 when every file was written but one does not
meet the audiobook requirements.
)";
}
} // namespace render
