/*
 * Checks what the renderer tells its user on standard error, and that refused work leaves no file
 * behind. One test covers audio too short for a loudness measurement, the other what -q silences
 * and what it must let through. The second captures the process's standard error itself, because
 * the fixture's run discards that text.
 */
#include "tests/RenderFixture.h"

namespace
{
class RenderMessages : public RenderFixture
{
};
} // namespace

// The second tone has 19200 samples at 48 kHz, exactly 0.4 s, so it pins the limit: one whole
// block is enough.
TEST_F (RenderMessages, AFileShorterThanAGatingBlockIsTooShortToMeasure)
{
    // Full scale, far above the meter's gate, but 0.2 s: less than one 400 ms block.
    writeAudio ("short.wav", testing_signals::sine (2, 9600, 48000.0, 1000.0, 1.0f), 48000.0, 16);
    // Just long enough is measured and delivered.
    writeAudio ("enough.wav", testing_signals::sine (2, 19200, 48000.0, 1000.0, 0.5f), 48000.0, 16);

    const auto result = run ("short.wav out.wav --target podcast -q");
    EXPECT_EQ (result.status, 1);
    const auto error = juce::String (result.err).trim();
    EXPECT_FALSE (error.containsChar ('\n')) << error;
    EXPECT_TRUE (error.contains ("short.wav")) << error;
    EXPECT_TRUE (error.contains ("too short to measure")) << error;
    // With no complete block there is no loudness value, just as with silence, and the message
    // must not confuse the two for a full-scale tone.
    EXPECT_FALSE (error.contains ("silent")) << error;
    // Has to be checked before the next run, which writes to the same name.
    EXPECT_FALSE (file ("out.wav").exists());
    EXPECT_TRUE (leftovers().isEmpty());

    EXPECT_EQ (run ("enough.wav out.wav --target podcast -q").status, 0);
    // Without a target, its length does not matter.
    EXPECT_EQ (run ("short.wav plain.wav -q").status, 0);
}

TEST_F (RenderMessages, QuietLeavesStandardErrorToErrors)
{
    writeAudio ("one.wav", programme (2, 4800, 48000.0), 48000.0, 16);
    writeAudio ("two.wav", programme (1, 4800, 44100.0), 44100.0, 24);
    ASSERT_TRUE (file ("out").createDirectory());

    // Joins what went straight to the process's standard error with what the renderer wrote to its
    // own error stream. GoogleTest allows one capture of standard error at a time, so the
    // fixture's run, which starts its own, cannot be called in here.
    const auto runCapturingStderr = [&] (const juce::String& commandLine, std::string& processStderr)
    {
        auto arguments = juce::StringArray::fromTokens (commandLine, " ", "\"");
        std::ostringstream out;
        std::ostringstream err;
        testing::internal::CaptureStderr();
        const auto status = render::runRenderer (arguments, folder, { out, err, false });
        processStderr = testing::internal::GetCapturedStderr() + err.str();
        return status;
    };

    std::string quiet;
    // Two jobs and inputs that differ in rate and channel count, all of which must stay silent.
    EXPECT_EQ (runCapturingStderr ("-o out one.wav two.wav -q -j 2", quiet), 0);
    EXPECT_EQ (quiet, "");
    // Errors still show.
    std::string failed;
    EXPECT_EQ (runCapturingStderr ("-o out missing.wav one.wav --force -q", failed), 1);
    EXPECT_EQ (juce::StringArray::fromLines (juce::String (failed).trimEnd()).size(), 2) << failed; // and the count
    EXPECT_TRUE (juce::String (failed).contains ("missing.wav: no such file")) << failed;
    // Without it, the plug-in says what it prepared for.
    std::string told;
    EXPECT_EQ (runCapturingStderr ("-o out one.wav --force", told), 0);
    // Only the presence of text is checked, so its wording may change freely.
    EXPECT_NE (told, "");
}
