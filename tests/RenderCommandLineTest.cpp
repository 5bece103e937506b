/*
 * Checks how the render tool turns its arguments into options, without rendering or touching
 * audio. Each test writes a command as one string, which a helper splits and parses against a
 * fixed working folder. A good command yields options, a bad one yields none and an error text.
 * The tests cover the single-file form, the folder form, defaults, commands without audio, and the
 * reasons given for rejection.
 */
#include "tools/render/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
// Relative names resolve against this folder, not the real working directory, so the results do
// not depend on where the tests run.
const juce::File here ("/tmp/tesk-render-cwd");

render::ParsedCommandLine parse (const juce::String& line)
{
    // Splits at spaces outside double quotes, so a preset name with a space stays one argument.
    auto arguments = juce::StringArray::fromTokens (line, " ", "\"");
    // Repeated spaces yield empty tokens, which a shell would not pass on.
    arguments.removeEmptyStrings();
    return render::parseCommandLine (arguments, here);
}
} // namespace

TEST (RenderCommandLine, ReadsTheSingleFileForm)
{
    const auto parsed = parse ("in.wav out.wav --block 256 --set voice_threshold=-20 --mode pulse --bypass "
                               "--float --keep-latency --force --quiet --state a.state --save-state /x/b.state");
    // A fatal check, as the next line dereferences the options; the parser's error is printed to
    // explain a failure.
    ASSERT_TRUE (parsed.options) << parsed.error;
    const auto& o = *parsed.options;

    ASSERT_EQ (o.inputs.size(), 1u);
    EXPECT_EQ (o.inputs[0], here.getChildFile ("in.wav"));
    EXPECT_EQ (o.output, here.getChildFile ("out.wav"));
    EXPECT_FALSE (o.outputFolder);
    EXPECT_EQ (o.blockSize, 256);
    // --mode and --bypass are shorthands that end up in the same list as --set, in the order
    // given, so three settings arise from one --set.
    ASSERT_EQ (o.settings.size(), 3u);
    EXPECT_EQ (o.settings[0].id + "=" + o.settings[0].value, "voice_threshold=-20");
    EXPECT_EQ (o.settings[1].id + "=" + o.settings[1].value, "mode=pulse");
    EXPECT_EQ (o.settings[2].id + "=" + o.settings[2].value, "global_bypass=on");
    EXPECT_TRUE (o.floatOutput && o.keepLatency && o.force && o.quiet);
    EXPECT_EQ (o.stateFile, here.getChildFile ("a.state"));
    // An absolute path is taken as it stands, whereas a.state above is placed in the working
    // folder.
    EXPECT_EQ (o.saveStateFile, juce::File ("/x/b.state"));
    EXPECT_FALSE (o.preset);

    const auto withPreset = parse ("in.wav out.wav --preset drum-bus-glue --set pulse_mix=50");
    ASSERT_TRUE (withPreset.options) << withPreset.error;
    EXPECT_EQ (withPreset.options->preset, juce::String ("drum-bus-glue"));
}

TEST (RenderCommandLine, ReadsTheFolderFormAndInlineValues)
{
    // With -o, every plain name is an input and there is no single output. The bare -- ends the
    // options, so -odd.wav is read as a file despite its leading dash.
    const auto parsed = parse ("-o results a.wav b.flac --block=64 --snapshot=s.png --page deess -- -odd.wav");
    ASSERT_TRUE (parsed.options) << parsed.error;
    const auto& o = *parsed.options;

    EXPECT_EQ (o.outputFolder, here.getChildFile ("results"));
    EXPECT_FALSE (o.output);
    ASSERT_EQ (o.inputs.size(), 3u);
    EXPECT_EQ (o.inputs[2], here.getChildFile ("-odd.wav"));
    EXPECT_EQ (o.blockSize, 64);
    EXPECT_EQ (o.snapshotFile, here.getChildFile ("s.png"));
    EXPECT_EQ (o.page, render::EditorPage::deess);
}

TEST (RenderCommandLine, DefaultsMatchTheUsage)
{
    const auto parsed = parse ("in.aiff out.aiff");
    ASSERT_TRUE (parsed.options);
    EXPECT_EQ (parsed.options->blockSize, 512);
    EXPECT_EQ (parsed.options->page, render::EditorPage::main);
    EXPECT_TRUE (parsed.options->settings.empty());
    EXPECT_FALSE (parsed.options->floatOutput || parsed.options->keepLatency || parsed.options->force
                  || parsed.options->quiet);
}

// Both ends of the range are allowed, and both ways of giving a value work. The scales used are
// exact in binary, so they can be compared without a tolerance.
TEST (RenderCommandLine, ReadsTheSnapshotScaleFrom1To2)
{
    const struct
    {
        const char* line;
        float scale;
    } cases[] = {
        { "--snapshot s.png", 1.0f },
        { "--snapshot s.png --scale 1", 1.0f },
        { "--snapshot s.png --scale=1.5", 1.5f },
        { "--snapshot s.png --scale 1.25", 1.25f },
        { "--snapshot s.png --scale 2.0", 2.0f },
    };
    for (const auto& c : cases)
    {
        const auto parsed = parse (c.line);
        ASSERT_TRUE (parsed.options) << c.line << " gave: " << parsed.error;
        EXPECT_EQ (parsed.options->snapshotScale, c.scale) << c.line;
    }
}

// Listing, help, saving a state and taking a snapshot are complete jobs on their own, so the
// missing input and output must not be an error here.
TEST (RenderCommandLine, CommandsWithoutAudioAreAccepted)
{
    for (const auto* line : { "--list-params", "--list-presets", "--save-state s.bin --set voice_mix=50",
                              "--save-state s.bin --preset \"Podcast Voice\"", "--snapshot s.png", "--help" })
        EXPECT_TRUE (parse (line).options) << line;
}

TEST (RenderCommandLine, RejectsMalformedCommandsWithTheReason)
{
    // The reason is only a fragment of the message, which leaves the rest of the wording free.
    // Numbers must be wholly valid: 12x fails although it starts with digits, and 1e0 fails
    // although it equals 1, because exponents are not accepted. Options that depend on another,
    // such as --page without --snapshot, name the one they need.
    const struct
    {
        const char* line;
        const char* reason;
    } cases[] = {
        { "", "missing INPUT and OUTPUT" },
        { "in.wav", "missing OUTPUT" },
        { "a.wav b.wav c.wav", "too many files" },
        { "-o dir", "needs at least one input" },
        { "in.wav out.wav --block 0", "--block 0" },
        { "in.wav out.wav --block 70000", "from 1 to 65536" },
        { "in.wav out.wav --block 12x", "--block 12x" },
        { "in.wav out.wav --block", "--block needs a value" },
        { "in.wav out.wav --set voice_threshold", "ID=VALUE" },
        { "in.wav out.wav --set =3", "ID=VALUE" },
        { "in.wav out.wav --page side --snapshot s.png", "main or deess" },
        { "in.wav out.wav --page deess", "--snapshot" },
        { "in.wav out.wav --scale 2", "--snapshot" },
        { "--snapshot s.png --scale 2.5", "from 1 to 2" },
        { "--snapshot s.png --scale 0.99", "from 1 to 2" },
        { "--snapshot s.png --scale -1", "from 1 to 2" },
        { "--snapshot s.png --scale nan", "from 1 to 2" },
        { "--snapshot s.png --scale 1e0", "from 1 to 2" },
        { "--snapshot s.png --scale 1.2.3", "from 1 to 2" },
        { "--snapshot s.png --scale .", "from 1 to 2" },
        { "--snapshot s.png --scale", "--scale needs a value" },
        { "in.wav out.wav --float=yes", "--float takes no value" },
        { "in.wav out.wav --frobnicate", "unknown option --frobnicate" },
        { "in.wav out.wav --preset", "--preset needs a value" },
        { "in.wav out.wav --state a.state --preset Kick", "choose one" },
    };

    for (const auto& c : cases)
    {
        const auto parsed = parse (c.line);
        // Rejected commands must leave no options behind, so a caller can tell success from
        // failure by that alone.
        EXPECT_FALSE (parsed.options) << c.line;
        EXPECT_TRUE (parsed.error.contains (c.reason)) << c.line << " gave: " << parsed.error;
    }
}
