/*
 * Runs the program with `--target audiobook` on chapters assembled from recorded speech and checks
 * what comes back: exit status, printed summary, JSON report and, for the MP3, the readings of
 * ffprobe and ffmpeg. Each test first writes its chapter through the fixture, then passes the same
 * file name to `run`. Status 0 goes with a compliant result and 3 with one that misses a
 * requirement.
 */
#include "tests/RenderFixture.h"

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;

class Audiobook : public RenderFixture
{
protected:
    // Read speech: Debian's short recordings one after another, each followed by 0.7 s of room
    // tone at `roomDb`, with hiss at `hissDb` under all of it (none when -inf).
    juce::File writeChapter (const juce::String& name, float roomDb, float hissDb) const
    {
        juce::AudioBuffer<float> chapter (1, 0);
        // 48000 * 0.7 gives 33600 samples of room tone after each recording.
        const auto pause = static_cast<int> (sampleRate * 0.7);
        for (const auto* part : { "Front_Center.wav", "Front_Left.wav", "Rear_Center.wav", "Side_Right.wav" })
        {
            const auto speech = testing_signals::speech (part);
            const auto start = chapter.getNumSamples();
            // The final true keeps the samples already written while the buffer grows; without it
            // the earlier recordings would be lost.
            chapter.setSize (1, start + speech.getNumSamples() + pause, true);
            chapter.copyFrom (0, start, speech, 0, 0, speech.getNumSamples());
            // `start` grows with each part, so every pause passes a different last argument to
            // `noise`, beginning with 1.
            const auto room = testing_signals::noise (1, pause, juce::Decibels::decibelsToGain (roomDb), start + 1);
            chapter.copyFrom (0, start + speech.getNumSamples(), room, 0, 0, pause);
        }
        if (std::isfinite (hissDb))
        {
            const auto hiss =
                testing_signals::noise (1, chapter.getNumSamples(), juce::Decibels::decibelsToGain (hissDb), 11);
            // Adds rather than copies, so the hiss lies under speech and pauses alike. At -50
            // against a room tone of -85 it dominates the pauses.
            chapter.addFrom (0, 0, hiss, 0, 0, chapter.getNumSamples());
        }
        return writeAudio (name, chapter, sampleRate, 24);
    }

    static juce::var probeStream (const juce::File& file)
    {
        juce::ChildProcess ffprobe;
        // If ffprobe can't start, the void var returned reads as empty strings, so the caller's
        // comparisons fail instead of crashing.
        if (! ffprobe.start (juce::StringArray { "ffprobe", "-v", "error", "-show_entries",
                                                 "stream=codec_name,sample_rate,bit_rate", "-of", "json",
                                                 file.getFullPathName() }))
            return {};
        return juce::JSON::parse (ffprobe.readAllProcessOutput())["streams"][0];
    }

    // ffmpeg's RMS of the whole file and its true peak, both in dB.
    static std::pair<double, double> ffmpegLevels (const juce::File& file)
    {
        juce::ChildProcess ffmpeg;
        // ffmpeg logs its filter results to stderr, so that stream has to be captured. The 0.0
        // pair returned when it can't start fails both of the caller's level checks.
        if (! ffmpeg.start (juce::StringArray { "ffmpeg", "-hide_banner", "-nostats", "-i", file.getFullPathName(),
                                                "-af", "astats=measure_perchannel=0,ebur128=peak=true", "-f", "null",
                                                "-" },
                            juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
            return { 0.0, 0.0 };
        const auto text = ffmpeg.readAllProcessOutput();
        // Takes the text after the last match, since the closing summaries come at the end of the
        // log; getDoubleValue then reads the leading number and ignores the unit and lines behind
        // it.
        const auto rms = text.fromLastOccurrenceOf ("RMS level dB:", false, false).trim().getDoubleValue();
        const auto peak = text.fromLastOccurrenceOf ("Peak:", false, false).trim().getDoubleValue();
        return { rms, peak };
    }
};
} // namespace

TEST_F (Audiobook, ReadSpeechInAQuietRoomIsCompliantAsPublished)
{
    writeChapter ("chapter.wav", -85.0f, -std::numeric_limits<float>::infinity());
    const auto result = run ("chapter.wav chapter.mp3 --target audiobook -q --report chapter.json");
    ASSERT_EQ (result.status, 0) << result.out << result.err;
    const auto summary = juce::String (result.out);
    EXPECT_TRUE (summary.contains ("audiobook: compliant")) << summary;
    EXPECT_EQ (summary.indexOf ("NOT MET"), -1) << summary;

    // The file as the distributor's checker sees it.
    const auto stream = probeStream (file ("chapter.mp3"));
    EXPECT_EQ (stream["codec_name"].toString(), "mp3");
    EXPECT_EQ (stream["sample_rate"].toString(), "44100");
    EXPECT_EQ (stream["bit_rate"].toString(), "192000");
    const auto [rms, peak] = ffmpegLevels (file ("chapter.mp3"));
    // Accepts -20.5 to -19.5 dB, tighter than the -23 to -18 range the summary prints.
    EXPECT_NEAR (rms, -20.0, 0.5);
    EXPECT_LE (peak, -3.0);

    const auto report = juce::JSON::parse (file ("chapter.json"));
    const auto check = report["files"][0]["outputs"][0]["audiobook"];
    EXPECT_TRUE (static_cast<bool> (check["compliant"]));
    EXPECT_LE (static_cast<double> (check["noise_floor_dbfs"]), -60.0);
}

TEST_F (Audiobook, ALoudHissIsWrittenAndReportedNotCompliant)
{
    writeChapter ("hiss.wav", -85.0f, -50.0f);
    const auto result = run ("hiss.wav hiss.mp3 --target audiobook -q --report hiss.json");
    // Status 3 doesn't mean that nothing was written: the MP3 must still exist.
    EXPECT_EQ (result.status, 3) << result.out << result.err;
    EXPECT_TRUE (file ("hiss.mp3").existsAsFile());
    const auto summary = juce::String (result.out);
    EXPECT_TRUE (summary.contains ("noise floor")) << summary;
    // Cuts the summary down to the rest of the noise floor line, so a NOT MET on another line
    // can't satisfy the check.
    EXPECT_TRUE (summary.fromFirstOccurrenceOf ("noise floor", false, false)
                     .upToFirstOccurrenceOf ("\n", false, false)
                     .contains ("NOT MET"))
        << summary;
    EXPECT_TRUE (summary.contains ("NOT COMPLIANT")) << summary;

    const auto check = juce::JSON::parse (file ("hiss.json"))["files"][0]["outputs"][0]["audiobook"];
    EXPECT_FALSE (static_cast<bool> (check["compliant"]));
    EXPECT_FALSE (static_cast<bool> (check["noise_floor_met"]));
    // RMS and peak still pass, which pins the failure on the noise floor alone.
    EXPECT_TRUE (static_cast<bool> (check["rms_met"]));
    EXPECT_TRUE (static_cast<bool> (check["peak_met"]));
    EXPECT_GT (static_cast<double> (check["noise_floor_dbfs"]), -60.0);
}

// Uses the same chapter settings as the compliant MP3 test, but writes a WAV. The level is still
// measured and reported as met, while the format alone is enough to give status 3.
TEST_F (Audiobook, AWavMasterIsCheckedButIsNotTheFormatTheyTake)
{
    writeChapter ("chapter.wav", -85.0f, -std::numeric_limits<float>::infinity());
    const auto result = run ("chapter.wav master.wav --target audiobook -q");
    EXPECT_EQ (result.status, 3);
    const auto summary = juce::String (result.out);
    EXPECT_TRUE (summary.contains ("RMS -20.0 dBFS (-23 to -18): met")) << summary;
    EXPECT_TRUE (summary.contains ("format not MP3")) << summary;
}
