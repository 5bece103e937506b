/*
 * Runs render command lines through the fixture's run and judges them by exit status, printed text
 * and the files left behind. A typical test writes its inputs with writeAudio, calls run and reads
 * the output back with readAudio. The sound is checked against the input or against hostRender,
 * which serves as the reference for what a host would get; firstDifference gives an empty string
 * for equal audio and some text otherwise. The snapshot tests compare pictures pixel by pixel, and
 * the last two tests drive Progress and SampleWriter directly.
 */
#include "tests/RenderFixture.h"
#include "tools/offline/FactoryPresets.h"
#include "tools/render/Progress.h"

#include <algorithm>
#include <map>

namespace
{
// One input to write and the properties its rendering must keep. isFloat is not passed to
// writeAudio; it is only compared with what is read back from the output.
struct FileCase
{
    const char* name;
    int channels;
    double sampleRate;
    int bitsPerSample;
    bool isFloat;
};

// Each name serves for the input and, behind a prefix, for the output, so the extension asks for
// the same format on both sides. Mono and stereo, integer and float, and both sample rates are
// mixed across the rows.
const FileCase fileCases[] = {
    { "mono16.wav", 1, 44100.0, 16, false },    { "stereo16.wav", 2, 48000.0, 16, false },
    { "mono24.wav", 1, 48000.0, 24, false },    { "stereo24.wav", 2, 44100.0, 24, false },
    { "monofloat.wav", 1, 44100.0, 32, true },  { "stereofloat.wav", 2, 48000.0, 32, true },
    { "stereo16.flac", 2, 44100.0, 16, false }, { "mono24.flac", 1, 48000.0, 24, false },
    { "stereo16.aiff", 2, 48000.0, 16, false }, { "mono24.aif", 1, 44100.0, 24, false },
};

// Not a whole number of blocks, so the last block is a short one.
constexpr int fileLength = 9001;

class RenderTool : public RenderFixture
{
};

// Counts exact colour mismatches, so a difference of one step in one channel already counts. The
// right and bottom edges are exclusive, as in juce::Rectangle: a 10 x 10 area compares 100 pixels.
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    auto count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}

using testing_signals::setParameter;
} // namespace

TEST_F (RenderTool, KeepsFormatDepthRateChannelsAndLengthAndLeavesTheInputAlone)
{
    for (const auto& c : fileCases)
    {
        SCOPED_TRACE (c.name);
        const auto input =
            writeAudio (c.name, programme (c.channels, fileLength, c.sampleRate), c.sampleRate, c.bitsPerSample);
        // Taken before the run, so that the comparison at the end of the loop shows whether
        // rendering altered the input.
        const auto before = contents (input);
        const auto output = file (juce::String ("out-") + c.name);

        const auto result = run (juce::String (c.name) + " " + output.getFileName());
        ASSERT_EQ (result.status, 0) << result.err;

        const auto in = readAudio (input);
        const auto out = readAudio (output);
        // Compared with the input's own format name, so the table needs no column for it.
        EXPECT_EQ (out.formatName, in.formatName);
        EXPECT_EQ (out.bitsPerSample, c.bitsPerSample);
        EXPECT_EQ (out.isFloat, c.isFloat);
        EXPECT_EQ (out.sampleRate, c.sampleRate);
        EXPECT_EQ (out.audio.getNumChannels(), c.channels);
        EXPECT_EQ (out.audio.getNumSamples(), fileLength);
        // Guards the other expectations: a tool that merely copied the file would keep depth, rate
        // and length too.
        EXPECT_FALSE (firstDifference (out.audio, in.audio).empty()) << "the compressor left the audio untouched";
        EXPECT_EQ (contents (input), before);
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
    }
}

TEST_F (RenderTool, WithBothMixesAtZeroGivesTheInputBackBitForBit)
{
    for (const auto& c : fileCases)
    {
        SCOPED_TRACE (c.name);
        const auto input =
            writeAudio (c.name, programme (c.channels, fileLength, c.sampleRate), c.sampleRate, c.bitsPerSample);
        const auto output = file (juce::String ("null-") + c.name);

        // Blocks of 300 split the 9001 samples into 30 full blocks and a last one of a single
        // sample, the shortest tail there can be.
        const auto result = run (juce::String (c.name) + " " + output.getFileName()
                                 + " --set voice_mix=0 --set pulse_mix=0 --block 300");
        ASSERT_EQ (result.status, 0) << result.err;
        // Exact equality is possible because 16- and 24-bit integers fit a float's 24-bit
        // significand: converting to float and back loses nothing, as long as processing adds
        // nothing at zero mix.
        EXPECT_EQ (firstDifference (readAudio (output).audio, readAudio (input).audio), "");
    }
}

TEST_F (RenderTool, NullTestHoldsWithFloatOutputFromAnyInput)
{
    const auto input = writeAudio ("in.flac", programme (2, fileLength, 48000.0), 48000.0, 24);
    // --float overrides the 24-bit depth of the input, and the .wav extension changes the
    // container, so both conversions are part of this null test.
    const auto result = run ("in.flac out.wav --float --set voice_mix=0 --set pulse_mix=0");
    ASSERT_EQ (result.status, 0) << result.err;

    const auto out = readAudio (file ("out.wav"));
    EXPECT_TRUE (out.isFloat);
    EXPECT_EQ (out.bitsPerSample, 32);
    // The 24-bit source values are exact in 32-bit float, so a change of depth is no excuse for a
    // difference.
    EXPECT_EQ (firstDifference (out.audio, readAudio (input).audio), "");
}

TEST_F (RenderTool, OutputIsTheHostOutputAdvancedByTheReportedLatency)
{
    const auto speech = testing_signals::speech();
    ASSERT_GT (speech.getNumSamples(), 0) << "alsa-utils recordings missing";
    // Written with 32 bits so that the tool reads the very samples that hostRender is given below.
    writeAudio ("speech.wav", speech, 48000.0, 32);

    // A common host size, one that is not a power of two, and single samples. The reference is
    // rendered with the same block size, so differences between block sizes do not matter here,
    // only those between tool and host.
    for (const auto blockSize : { 512, 100, 1 })
    {
        SCOPED_TRACE (blockSize);
        for (const auto keepLatency : { false, true })
        {
            // The name carries both loop variables, for example "speech-100-raw.wav", so no
            // combination reads the output of another.
            const auto output = file ("speech-" + juce::String (blockSize) + (keepLatency ? "-raw" : "") + ".wav");
            const auto result = run ("speech.wav " + output.getFileName() + " --force --block "
                                     + juce::String (blockSize) + (keepLatency ? " --keep-latency" : ""));
            ASSERT_EQ (result.status, 0) << result.err;

            int latency = 0;
            // The empty configure leaves the default settings. keepLatency goes to both sides:
            // false compares the output with its delay taken out, true with the delay left in. The
            // latency comes back through the pointer, and its start value of 0 would fail the
            // check below if nothing were stored.
            const auto expected = hostRender (speech, 48000.0, blockSize, {}, keepLatency, &latency);
            EXPECT_GT (latency, 0);
            EXPECT_EQ (firstDifference (readAudio (output).audio, expected), "") << "keep latency " << keepLatency;
            // The printed latency must be the number the reference reported, not just some number.
            EXPECT_TRUE (juce::String (result.out).contains ("latency " + juce::String (latency) + " samples"));
        }
    }
}

TEST_F (RenderTool, SettingsSoundAsTheSameSettingsInAHost)
{
    const auto audio = programme (2, fileLength, 44100.0);
    writeAudio ("in.wav", audio, 44100.0, 32);

    // Pairs command-line options with the parameter changes that must give the same sound.
    // setParameter takes plain values, so -40 means -40 dB and mode 1 is what "--mode pulse"
    // selects. The last row sets one parameter twice and expects the later value, -30, to win.
    const struct
    {
        const char* options;
        std::function<void (TESKDynamicsAudioProcessor&)> configure;
    } cases[] = {
        { "--set voice_threshold=-40 --set voice_ratio=12 --set voice_character=60",
          [] (auto& p)
          {
              setParameter (p, "voice_threshold", -40.0f);
              setParameter (p, "voice_ratio", 12.0f);
              setParameter (p, "voice_character", 60.0f);
          } },
        { "--mode pulse --set pulse_output=-6 --set pulse_transient=40",
          [] (auto& p)
          {
              setParameter (p, "mode", 1.0f);
              setParameter (p, "pulse_output", -6.0f);
              setParameter (p, "pulse_transient", 40.0f);
          } },
        { "--bypass", [] (auto& p) { setParameter (p, "global_bypass", 1.0f); } },
        { "--set voice_threshold=-10 --set voice_threshold=-30",
          [] (auto& p) { setParameter (p, "voice_threshold", -30.0f); } },
    };

    // The sound with no settings at all. Each case must differ from it, otherwise an option that
    // was ignored on both sides would pass as a match.
    const auto defaults = hostRender (audio, 44100.0, 512, {}, false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options);
        // --force is needed because every case writes the same out.wav, which exists from the
        // second case on.
        const auto result = run (juce::String ("in.wav out.wav --force ") + c.options);
        ASSERT_EQ (result.status, 0) << result.err;

        const auto out = readAudio (file ("out.wav")).audio;
        EXPECT_EQ (firstDifference (out, hostRender (audio, 44100.0, 512, c.configure, false)), "");
        EXPECT_NE (firstDifference (out, defaults), "");
    }
}

TEST_F (RenderTool, SavedStateRendersLikeTheSettingsItWasSavedFrom)
{
    writeAudio ("in.wav", programme (1, fileLength, 48000.0), 48000.0, 24);

    // One run renders and saves, so set.wav is the sound of exactly the settings stored in
    // pulse.state.
    const auto saved =
        run ("in.wav set.wav --mode pulse --set pulse_threshold=-35 --set pulse_ratio=9 --save-state pulse.state");
    ASSERT_EQ (saved.status, 0) << saved.err;
    ASSERT_TRUE (file ("pulse.state").existsAsFile());

    // No --mode or --set here: whatever differs from the defaults can only have come from the
    // state file.
    const auto restored = run ("in.wav restored.wav --state pulse.state");
    ASSERT_EQ (restored.status, 0) << restored.err;
    // The rendering at default settings. If it equalled set.wav, the match of restored.wav would
    // prove nothing about the state.
    ASSERT_EQ (run ("in.wav default.wav").status, 0);

    const auto viaSettings = readAudio (file ("set.wav")).audio;
    EXPECT_EQ (firstDifference (readAudio (file ("restored.wav")).audio, viaSettings), "");
    EXPECT_NE (firstDifference (readAudio (file ("default.wav")).audio, viaSettings), "");

    // Settings after --state take precedence over the state's values, and a state alone can be saved.
    ASSERT_EQ (run ("--state pulse.state --set pulse_ratio=2 --save-state edited.state").status, 0);
    // A fresh processor loads the edited state, so the values read below are those stored in the
    // file. Ratio 2 comes from --set, while threshold -35 and mode 1 must have survived from
    // pulse.state.
    TESKDynamicsAudioProcessor processor;
    juce::MemoryBlock block;
    file ("edited.state").loadFileAsData (block);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("pulse_ratio")->load(), 2.0f);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("pulse_threshold")->load(), -35.0f);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("mode")->load(), 1.0f);
}

// A preset is a whole starting state, applied where --state would be: before --mode and --set.
TEST_F (RenderTool, PresetsAreListedAndStartFromTheirWholeState)
{
    const auto listed = run ("--list-presets");
    ASSERT_EQ (listed.status, 0) << listed.err;
    const juce::String listing (listed.out);
    // The space after the name makes sure the listing ends the name there, rather than running on
    // into a longer word.
    for (const auto& preset : render::factoryPresets())
        EXPECT_TRUE (listing.contains (preset.name + " ") && listing.contains (preset.about)) << preset.name;

    // The preset is named "drum-bus-glue" here and "Drum Bus Glue" below, so the lookup must
    // accept both spellings. --set comes on top of the preset and must survive into the saved
    // state.
    ASSERT_EQ (run ("--preset drum-bus-glue --set pulse_mix=50 --save-state glue.state").status, 0);
    TESKDynamicsAudioProcessor saved;
    juce::MemoryBlock block;
    file ("glue.state").loadFileAsData (block);
    saved.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    TESKDynamicsAudioProcessor expected;
    // findFactoryPreset's result is dereferenced at once, so the preset must exist; renaming it
    // means changing this name and the one on the command line above.
    ASSERT_TRUE (render::applyPreset (expected, *render::findFactoryPreset ("Drum Bus Glue")).wasOk());
    setParameter (expected, "pulse_mix", 50.0f);
    // Goes through every parameter, not just the edited one, because a preset must set the whole
    // state. getValue gives the normalised 0 to 1 values, which are compared exactly.
    for (int i = 0; i < expected.getParameters().size(); ++i)
        EXPECT_EQ (saved.getParameters()[i]->getValue(), expected.getParameters()[i]->getValue())
            << expected.getParameters()[i]->getName (100);
    // Mode 1 is not the value a processor starts with, so this shows that the preset reached the
    // saved state.
    EXPECT_FLOAT_EQ (saved.parameters.getRawParameterValue ("mode")->load(), 1.0f);

    // The refusal must come before the state is written, so none.state must not appear.
    const auto unknown = run ("--preset Nonesuch --save-state none.state");
    EXPECT_EQ (unknown.status, 2);
    EXPECT_TRUE (juce::String (unknown.err).contains ("no factory preset named 'Nonesuch'")) << unknown.err;
    EXPECT_FALSE (file ("none.state").exists());
}

// Runs a table of command lines that must fail. For each one it checks the exit status, a single
// error line that names the culprit and the cause, an empty standard output, and that no file was
// made or changed.
TEST_F (RenderTool, FailuresNameTheFileAndLeaveNothingBehind)
{
    const auto good = writeAudio ("good.wav", programme (2, fileLength, 44100.0), 44100.0, 16);

    const auto shortBuffer = programme (2, 44100, 44100.0);
    // Overwrites a file with its leading part. A 24-bit stereo second holds 264600 bytes of
    // samples, and 0.6 of the file keeps roughly 159000, while the header at the front still
    // promises 44100 samples per channel.
    const auto cut = [] (const juce::File& source, double keep)
    {
        juce::MemoryBlock data;
        source.loadFileAsData (data);
        source.replaceWithData (data.getData(), static_cast<size_t> (static_cast<double> (data.getSize()) * keep));
    };
    cut (writeAudio ("truncated.wav", shortBuffer, 44100.0, 24), 0.6);
    cut (writeAudio ("truncated.flac", shortBuffer, 44100.0, 16), 0.6);
    cut (writeAudio ("truncated.aiff", shortBuffer, 44100.0, 16), 0.6);
    // Three channels here and 4000 Hz in the next file are proper audio, so the refusal must come
    // from the tool's limits and not from the reader.
    writeAudio ("three.wav", programme (3, 1000, 44100.0), 44100.0, 16);
    writeAudio ("slow.wav", programme (1, 1000, 4000.0), 4000.0, 16);
    file ("empty.wav").create();
    ASSERT_TRUE (file ("adir.wav").createDirectory());
    file ("notes.wav").replaceWithText ("these are words, not sound\n");
    // Files that no case may touch: an earlier output, report and pictures.
    ASSERT_TRUE (file ("plots").createDirectory());
    ASSERT_TRUE (file ("out").createDirectory());
    // These names must stay in step with the table: rows that expect "already exists" point at
    // them, and their text is checked again after every case.
    const juce::StringArray kept { "existing.wav", "run.json", "plot.png", "plots/good.png" };
    for (const auto& name : kept)
        file (name).replaceWithText ("keep me");
    // A second path to good.wav. The link row shows that the input is recognised by the file it
    // leads to and not by its name.
    ASSERT_TRUE (good.createSymbolicLink (file ("link.wav"), true));

    // Status 1 stands for a failure of the audio input or output, status 2 for a refused option,
    // setting or side file. An existing audio output therefore gives 1, while an existing report,
    // plot or state gives 2.
    const struct
    {
        const char* commandLine;
        const char* named; // the file or parameter the message must name
        // A fragment of the message, matched by containment, so the wording around it may change
        // freely.
        const char* cause;
        const char* output; // must not appear, or must keep its contents
        int status;
    } cases[] = {
        { "missing.wav out.wav", "missing.wav", "no such file", "out.wav", 1 },
        { "empty.wav out.wav", "empty.wav", "is empty", "out.wav", 1 },
        { "adir.wav out.wav", "adir.wav", "is a folder", "out.wav", 1 },
        { "truncated.wav out.wav", "truncated.wav", "truncated", "out.wav", 1 },
        { "truncated.flac out.flac", "truncated.flac", "truncated", "out.flac", 1 },
        { "truncated.aiff out.aiff", "truncated.aiff", "truncated", "out.aiff", 1 },
        { "notes.wav out.wav", "notes.wav", "not a WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3", "out.wav", 1 },
        { "three.wav out.wav", "three.wav", "3 channels", "out.wav", 1 },
        { "slow.wav out.wav", "slow.wav", "sample rate of 4000 Hz", "out.wav", 1 },
        { "good.wav nowhere/out.wav", "nowhere/out.wav", "does not exist", "nowhere/out.wav", 1 },
        // No one, root included, creates files in the kernel's object tree.
        { "good.wav /sys/out.wav", "/sys/out.wav", "cannot create a file in /sys", "/sys/out.wav", 1 },
        { "good.wav existing.wav", "existing.wav", "already exists", "existing.wav", 1 },
        { "good.wav good.wav --force", "good.wav", "never written over", "good.wav", 1 },
        { "good.wav link.wav --force", "link.wav", "never written over", "good.wav", 1 },
        { "good.wav out.xyz", "out.xyz", "the format its extension names", "out.xyz", 2 },
        { "good.wav out.wav --set voice_treshold=3", "voice_treshold", "unknown parameter", "out.wav", 2 },
        { "good.wav out.wav --set voice_ratio=40", "voice_ratio", "1.0 to 20.0:1", "out.wav", 2 },
        { "good.wav out.wav --set voice_attack=fast", "voice_attack", "0.1 to 100.0 ms", "out.wav", 2 },
        { "good.wav out.wav --mode drums", "mode", "VOICE or PULSE", "out.wav", 2 },
        { "good.wav out.wav --state notes.wav", "notes.wav", "not a saved plug-in state", "out.wav", 2 },
        { "good.wav out.wav --save-state good.wav", "good.wav", "never written over", "out.wav", 2 },
        { "good.wav out.wav --save-state existing.wav", "existing.wav", "already exists", "out.wav", 2 },
        { "good.wav out.wav --report run.json", "run.json", "already exists", "out.wav", 2 },
        { "good.wav out.wav --target podcast --report run.json", "run.json", "already exists", "out.wav", 2 },
        { "good.wav out.wav --plot plot.png", "plot.png", "already exists", "out.wav", 2 },
        { "-o out good.wav --plot-dir plots", "plots/good.png", "already exists", "out/good.wav", 2 },
        { "-o nowhere good.wav", "nowhere", "no such folder", "nowhere/good.wav", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        const auto target = file (c.output);
        // Read just before the run, because the targets are shared between rows. For link.wav the
        // table names good.wav, the file that writing through the link would destroy.
        const auto before = contents (target);
        const auto goodBefore = contents (good);

        const auto result = run (c.commandLine);
        EXPECT_EQ (result.status, c.status);

        juce::StringArray lines;
        // A run can fail after part of it has been processed, and may by then have printed
        // progress such as "truncated.wav: 50%". Only the lines left after dropping those count as
        // the message.
        for (const auto& line : juce::StringArray::fromLines (juce::String (result.err).trimEnd()))
            if (! line.endsWithChar ('%')) // progress
                lines.add (line);
        // An assertion, because lines[0] is read next; it ends the whole test, so later rows do
        // not run.
        ASSERT_EQ (lines.size(), 1) << result.err;
        EXPECT_TRUE (lines[0].contains (c.named)) << result.err;
        EXPECT_TRUE (lines[0].contains (c.cause)) << result.err;

        EXPECT_EQ (contents (target), before);
        EXPECT_EQ (contents (good), goodBefore);
        // Checked after every row, not only the rows that name these files, so damage is blamed on
        // the command line that did it.
        for (const auto& name : kept)
            EXPECT_EQ (file (name).loadFileAsString(), "keep me") << name;
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
        // Standard output is for results: a failed run must not print a summary there.
        EXPECT_TRUE (result.out.empty()) << result.out;
    }
}

TEST_F (RenderTool, AnInterruptionStopsTheRunAndLeavesNoOutput)
{
    writeAudio ("one.wav", programme (2, fileLength, 44100.0), 44100.0, 16);
    writeAudio ("two.wav", programme (2, fileLength, 44100.0), 44100.0, 16);
    ASSERT_TRUE (file ("out").createDirectory());

    // Set before the run begins, so the outcome does not depend on timing: the first file must
    // already notice it.
    const std::atomic<bool> interrupted { true };
    const auto result = run ("-o out one.wav two.wav", &interrupted);
    EXPECT_EQ (result.status, render::exitInterrupted);
    // The message names the file that was being rendered when the run stopped.
    EXPECT_TRUE (juce::String (result.err).contains ("one.wav: interrupted")) << result.err;
    // Counts everything in the folder, so a half-written file under another name would show up, as
    // would a result for two.wav, which must not be started after the interruption.
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_TRUE (leftovers().isEmpty());
}

TEST_F (RenderTool, ForceReplacesAnExistingOutput)
{
    writeAudio ("in.wav", programme (1, fileLength, 44100.0), 44100.0, 16);
    // Three bytes of text are not audio, so reading back the full length afterwards proves the
    // file was replaced.
    file ("out.wav").replaceWithText ("old");

    const auto result = run ("in.wav out.wav --force");
    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_EQ (readAudio (file ("out.wav")).audio.getNumSamples(), fileLength);
}

TEST_F (RenderTool, BatchRendersTheGoodFilesAndReportsTheBadOne)
{
    writeAudio ("one.wav", programme (2, fileLength, 44100.0), 44100.0, 24);
    // Placed second in the batch, so the files after it show that one failure does not end the
    // run.
    file ("broken.wav").replaceWithText ("not audio");
    writeAudio ("two.flac", programme (1, fileLength, 48000.0), 48000.0, 16);
    writeAudio ("three.aiff", programme (2, fileLength, 48000.0), 48000.0, 16);
    ASSERT_TRUE (file ("results").createDirectory());

    const auto result = run ("-o results one.wav broken.wav two.flac three.aiff");
    // A single bad file makes the status 1, even though the other three are rendered.
    EXPECT_EQ (result.status, 1);
    EXPECT_TRUE (juce::String (result.err).contains ("broken.wav")) << result.err;
    EXPECT_TRUE (juce::String (result.err).contains ("1 of 4 files failed")) << result.err;

    for (const auto* name : { "one.wav", "two.flac", "three.aiff" })
    {
        const auto out = readAudio (file ("results").getChildFile (name));
        EXPECT_EQ (out.audio.getNumSamples(), fileLength) << name;
        // Without --float every result keeps the format of its own input, so a batch may mix
        // formats.
        EXPECT_EQ (out.formatName, readAudio (file (name)).formatName) << name;
    }
    EXPECT_FALSE (file ("results/broken.wav").exists());
    // Counts the ">" characters left on standard output, one for each summary. broken.wav must add
    // none, hence 3 for 4 inputs.
    EXPECT_EQ (juce::String (result.out).retainCharacters (">").length(), 3) << "one summary per rendered file";
    EXPECT_TRUE (leftovers().isEmpty());
}

TEST_F (RenderTool, BatchNeverReplacesResultsOrInputsAndNeverGivesTwoInputsOneOutput)
{
    writeAudio ("one.wav", programme (2, fileLength, 44100.0), 44100.0, 24);
    writeAudio ("two.flac", programme (1, fileLength, 48000.0), 48000.0, 16);
    ASSERT_TRUE (file ("sub").createDirectory());
    writeAudio ("sub/one.wav", programme (1, fileLength, 44100.0), 44100.0, 16);
    ASSERT_TRUE (file ("results").createDirectory());
    ASSERT_EQ (run ("-o results one.wav").status, 0);
    // Kept across the next two runs, both of which aim at results/one.wav and must leave it as it
    // is.
    const auto firstResult = contents (file ("results/one.wav"));

    // two.flac comes first and succeeds as results/two.wav, because --float changes the extension
    // along with the format. one.wav then meets the earlier result and is refused, which alone
    // makes the status 1.
    const auto again = run ("-o results --float two.flac one.wav");
    EXPECT_EQ (again.status, 1);
    EXPECT_TRUE (juce::String (again.err).contains ("results/one.wav: already exists")) << again.err;
    EXPECT_TRUE (file ("results/two.wav").existsAsFile()) << "float results are WAV files";

    // With -o results, an input that already lies in results maps onto itself. --force allows
    // replacing an old result, but not the input being read.
    const auto ontoItself = run ("-o results results/one.wav --force");
    EXPECT_EQ (ontoItself.status, 1);
    EXPECT_TRUE (juce::String (ontoItself.err).contains ("never written over")) << ontoItself.err;
    EXPECT_EQ (contents (file ("results/one.wav")), firstResult);

    ASSERT_TRUE (file ("both").createDirectory());
    // Both inputs would become both/one.wav. The first is stereo and the second mono, so the
    // channel count of the result tells which one was kept.
    const auto sameName = run ("-o both one.wav sub/one.wav");
    EXPECT_EQ (sameName.status, 1);
    EXPECT_TRUE (juce::String (sameName.err).contains ("already the output of another input")) << sameName.err;
    EXPECT_EQ (readAudio (file ("both/one.wav")).audio.getNumChannels(), 2) << "the first input keeps its result";
    EXPECT_TRUE (leftovers().isEmpty());
}

TEST_F (RenderTool, SummaryReportsLevelsGainReductionAndLatency)
{
    const auto audio = programme (2, fileLength, 48000.0);
    // 32 bits keep the samples as generated, so levels computed from the buffer are those the tool
    // sees in the file.
    writeAudio ("in.wav", audio, 48000.0, 32);

    const auto result = run ("in.wav out.wav --set voice_threshold=-40");
    ASSERT_EQ (result.status, 0) << result.err;
    const juce::String summary (result.out);

    // The peak is the largest magnitude over all channels, still linear here; a value of 0.5
    // becomes -6.0 dBFS in the expected text.
    auto inputPeak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        inputPeak = std::max (inputPeak, audio.getMagnitude (c, 0, audio.getNumSamples()));
    const auto output = readAudio (file ("out.wav")).audio;
    auto outputPeak = 0.0f;
    for (int c = 0; c < output.getNumChannels(); ++c)
        outputPeak = std::max (outputPeak, output.getMagnitude (c, 0, output.getNumSamples()));

    // The expected text is built with one decimal, so the comparison tolerates what rounding hides
    // and nothing more. The spacing of the words is part of the match.
    EXPECT_TRUE (summary.contains ("input   peak " + juce::String (20.0 * std::log10 (inputPeak), 1) + " dBFS, RMS "
                                   + juce::String (testing_signals::rmsDb (audio, 0, fileLength), 1)))
        << summary;
    EXPECT_TRUE (summary.contains ("output  peak " + juce::String (20.0 * std::log10 (outputPeak), 1) + " dBFS, RMS "
                                   + juce::String (testing_signals::rmsDb (output, 0, fileLength), 1)))
        << summary;

    // getDoubleValue reads the number that follows the word and stops at the first character that
    // does not belong to it. If the word is missing the text is empty and reads as 0, which fails
    // the checks below.
    const auto largest = summary.fromFirstOccurrenceOf ("largest ", false, false).getDoubleValue();
    const auto average = summary.fromFirstOccurrenceOf ("average ", false, false).getDoubleValue();
    EXPECT_GT (largest, 3.0) << "a threshold of -40 dB reduces these drums by several dB";
    EXPECT_GT (average, 0.0);
    // The reduction is read as a positive number of dB, so its average can never lie above its
    // largest value.
    EXPECT_LE (average, largest);
}

TEST_F (RenderTool, ShowsProgressLinesUnlessQuiet)
{
    writeAudio ("in.wav", programme (1, 48000, 48000.0), 48000.0, 16);

    const auto shown = run ("in.wav a.wav");
    ASSERT_EQ (shown.status, 0) << shown.err;
    // Trimming the end first keeps the final newline from counting as an extra, empty line.
    const auto lines = juce::StringArray::fromLines (juce::String (shown.err).trimEnd());
    // One line for each tenth of the file, so the first reads 10% and the last 100%; there is no
    // line for 0%.
    ASSERT_EQ (lines.size(), 10) << shown.err;
    EXPECT_EQ (lines[0], "in.wav: 10%");
    EXPECT_EQ (lines[9], "in.wav: 100%");

    const auto quiet = run ("in.wav b.wav --quiet");
    ASSERT_EQ (quiet.status, 0) << quiet.err;
    // Empty to the last character: --quiet drops the progress but must not put anything in its
    // place.
    EXPECT_EQ (quiet.err, "");
    EXPECT_TRUE (juce::String (quiet.out).contains ("b.wav")) << "the summary still goes to standard output";
}

TEST_F (RenderTool, ListsTheParameters)
{
    const auto result = run ("--list-params");
    ASSERT_EQ (result.status, 0) << result.err;
    const auto lines = juce::StringArray::fromLines (juce::String (result.out).trimEnd());
    // The extra line is the one at index 0, before the first parameter, so the parameters begin at
    // lines[1]. The list must end with mode.
    EXPECT_EQ (lines.size(), ParameterIds::numParameters + 1);
    EXPECT_TRUE (lines[1].startsWith ("voice_input")) << lines[1];
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("mode")) << lines[lines.size() - 1];
}

TEST_F (RenderTool, SnapshotDrawsEitherPageOfTheWindowAtItsSize)
{
    writeAudio ("in.wav", programme (2, fileLength, 48000.0), 48000.0, 16);

    // Both pictures outlive the loop so that they can be compared after it. They have 840 x 560 =
    // 470400 pixels, and the 10000 that must differ are about 2 % of them: enough to rule out the
    // same page drawn twice.
    std::map<juce::String, juce::Image> pages;
    for (const auto* page : { "main", "deess" })
    {
        SCOPED_TRACE (page);
        const auto png = file (juce::String ("window-") + page + ".png");
        const auto result =
            run ("in.wav out-" + juce::String (page) + ".wav --snapshot " + png.getFileName() + " --page " + page);
        ASSERT_EQ (result.status, 0) << result.err;
        EXPECT_TRUE (juce::String (result.out).contains ("snapshot: " + png.getFullPathName() + " (840 x 560)"));

        pages[page] = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (pages[page].isValid());
        EXPECT_EQ (pages[page].getWidth(), 840);
        EXPECT_EQ (pages[page].getHeight(), 560);
    }

    // The main page's knobs stand where the de-esser page has its own.
    EXPECT_GT (differingPixels (pages["main"], pages["deess"], pages["main"].getBounds()), 10000);
}

TEST_F (RenderTool, SnapshotScaleDrawsTheWindowThatManyTimesItsSize)
{
    // No audio is named: a snapshot can be asked for on its own, and shows the window before
    // anything has been processed.
    const auto full = run ("--snapshot full.png");
    const auto twice = run ("--snapshot twice.png --scale 2");
    ASSERT_EQ (twice.status, 0) << twice.err;
    EXPECT_TRUE (
        juce::String (twice.out).contains ("snapshot: " + file ("twice.png").getFullPathName() + " (1680 x 1120)"))
        << twice.out;

    const auto image = juce::ImageFileFormat::loadFrom (file ("twice.png"));
    EXPECT_EQ (image.getWidth(), 1680);
    EXPECT_EQ (image.getHeight(), 1120);
    // Drawn again at the larger size rather than enlarged: the full-size picture is not in it.
    const auto small = juce::ImageFileFormat::loadFrom (file ("full.png"));
    // Looks at every 7th pixel of the small picture in both directions and compares it with the
    // upper left and lower right of the 2 x 2 pixels that cover the same spot in the large one.
    // Plain doubling would make both match everywhere.
    auto enlargedPixels = 0;
    for (int y = 0; y < 560; y += 7)
        for (int x = 0; x < 840; x += 7)
            if (image.getPixelAt (2 * x, 2 * y) == small.getPixelAt (x, y)
                && image.getPixelAt (2 * x + 1, 2 * y + 1) == small.getPixelAt (x, y))
                ++enlargedPixels;
    // The grid has 560 / 7 = 80 rows and 840 / 7 = 120 columns, 9600 points. Flat areas match in
    // either case, so up to half of them, 4799, may do so.
    EXPECT_LT (enlargedPixels, 80 * 120 / 2);
}

TEST_F (RenderTool, SnapshotMetersShowTheLastProcessedBlock)
{
    writeAudio ("in.wav", programme (2, fileLength, 48000.0), 48000.0, 16);

    // Both runs use the same threshold, so the processed audio is the only thing that can make the
    // two pictures differ.
    ASSERT_EQ (run ("in.wav out.wav --set voice_threshold=-40 --snapshot after.png").status, 0);
    ASSERT_EQ (run ("--set voice_threshold=-40 --snapshot before.png").status, 0);

    const auto after = juce::ImageFileFormat::loadFrom (file ("after.png"));
    const auto before = juce::ImageFileFormat::loadFrom (file ("before.png"));
    // Position and size of the metering area in window pixels at scale 1. It has to follow the
    // layout if the meters are moved.
    const juce::Rectangle<int> meter { 290, 104, 262, 200 };
    EXPECT_GT (differingPixels (after, before, meter), 100) << "needle and bars move once audio has passed";
    // Rows 330 to 469 over the full width. Not one pixel may differ, which shows that the
    // difference above comes from the meters and not from drawing that varies between runs.
    EXPECT_EQ (differingPixels (after, before, { 0, 330, 840, 140 }), 0) << "the knobs are the same";
}

TEST (RenderProgress, DrawsABarInPlaceOnATerminal)
{
    std::ostringstream stream;
    {
        // The inner scope ends the object before the text is read, so anything written on its
        // destruction is counted too.
        render::Progress progress (stream, render::Progress::Style::bar, "x.wav");
        // 201 updates in steps of half a percent, but only 101 whole percents from 0 to 100.
        // Updates that do not change the percentage must not redraw the line.
        for (int step = 0; step <= 200; ++step)
            progress.update (step / 200.0);
    }
    const auto text = stream.str();
    EXPECT_EQ (std::count (text.begin(), text.end(), '\r'), 101) << "one redraw per percent";
    EXPECT_EQ (std::count (text.begin(), text.end(), '\n'), 1) << "the line ends once";
    // At 100% the bar is filled completely, 30 characters wide, and the newline follows directly.
    EXPECT_NE (text.find ("x.wav [" + std::string (30, '#') + "] 100%\n"), std::string::npos) << text;
}

TEST_F (RenderTool, SamplesAreRoundedHalfAwayFromZeroAndClippedAtTheFilesDepth)
{
    // One sample and the integer it must become. The expected values are the same for both depths,
    // because the inputs are scaled to the depth before writing.
    struct Case
    {
        float value; // in steps of the file's depth
        int expected;
    };
    // 0.49999997 is the largest float below 0.5: adding 0.5 to it in float gives 1, so rounding by
    // adding and truncating would fail here. 2.5 must give 3, where rounding to even would give 2.
    // The last two rows exceed either depth and must be clipped.
    const Case cases[] = {
        { 0.0f, 0 },
        { 0.49999997f, 0 },
        { 0.5f, 1 },
        { -0.5f, -1 },
        { 1.5f, 2 },
        { 2.5f, 3 },
        { -2.5f, -3 },
        { 1.0e-30f, 0 },
        { -0.4f, 0 },
        { 100.25f, 100 },
        { -100.75f, -101 },
        { 1.0e9f, 1 << 30 },
        { -1.0e9f, -(1 << 30) },
    };
    for (const auto bits : { 16, 24 })
    {
        SCOPED_TRACE (testing::Message() << bits << " bits");
        // 32768 for 16 bits and 8388608 for 24. Dividing by a power of two is exact for these
        // values, so a half step is still exactly a half step when it reaches the writer.
        const auto scale = static_cast<float> (1 << (bits - 1));
        const auto largest = (1 << (bits - 1)) - 1;
        const auto count = static_cast<int> (std::size (cases));
        juce::AudioBuffer<float> samples (1, count);
        for (int i = 0; i < count; ++i)
            samples.setSample (0, i, cases[i].value / scale);

        render::AudioFormats formats;
        const auto out = file ("rounded" + juce::String (bits) + ".wav");
        {
            // The scope matters: the writer owns the stream and finishes the file when it is
            // destroyed, which must happen before the reader opens it.
            std::unique_ptr<juce::AudioFormatWriter> writer (formats.wav().createWriterFor (
                new juce::FileOutputStream (out), 48000.0, 1, static_cast<unsigned int> (bits), {}, 0));
            ASSERT_NE (writer, nullptr);
            // Takes over the writer, so the file is closed when sampleWriter leaves the scope.
            render::SampleWriter sampleWriter (std::move (writer), count);
            ASSERT_TRUE (sampleWriter.write (samples, 0, count));
        }
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.wav().createReaderFor (new juce::FileInputStream (out), true));
        ASSERT_NE (reader, nullptr);
        std::vector<int> read (static_cast<size_t> (count));
        // The reader delivers integers here rather than floats, so nothing is converted or rounded
        // again before the comparison.
        int* channels[] = { read.data(), nullptr };
        ASSERT_TRUE (reader->read (channels, 1, 0, count, false));
        for (int i = 0; i < count; ++i)
        {
            // Limits the large rows to the depth: for 16 bits, 1 << 30 becomes 32767 and -(1 <<
            // 30) becomes -32768. The smaller values pass unchanged.
            const auto expected = std::clamp (cases[i].expected, -largest - 1, largest);
            // JUCE readers place integer samples at the top of the 32 bits: a 16-bit 100 arrives
            // as 6553600, and shifting right by 16 brings back 100, with the sign kept.
            EXPECT_EQ (read[static_cast<size_t> (i)] >> (32 - bits), expected) << "for " << cases[i].value << " steps";
        }
    }
}
