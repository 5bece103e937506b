/*
 * Renders short generated signals through the renderer's command line and checks what reaches the
 * disk in each file format. Inputs are written into the fixture's scratch folder and handed to
 * run, which returns the exit status and both text streams. Results are then judged by decoding
 * the written file, by the console text or by the JSON report. Compressed results are decoded with
 * open, which uses the renderer's own input reader, while readAudio serves where the bit depth or
 * the exact samples matter. The tests expect status 0 for success, 1 for an input that cannot be
 * read and 2 for a command line that is refused.
 */
#include "tests/RenderFixture.h"

#include <cmath>

namespace
{
class RenderFormats : public RenderFixture
{
protected:
    // What open found in a file. When opening fails the defaults stay, so the caller's checks see
    // zero channels, a zero rate and a zero length beside the failure already recorded.
    struct Opened
    {
        render::FileType type = render::FileType::wav;
        int channels = 0;
        double sampleRate = 0.0;
        juce::int64 length = 0;
        juce::AudioBuffer<float> audio;
    };

    // Any file tesk-render reads, compressed ones included, decoded the way it reads them.
    static Opened open (const juce::File& source)
    {
        render::AudioFormats formats;
        // Filled in by InputAudio::open through the reference, so it may be used after the check
        // for failure and not before.
        std::unique_ptr<render::InputAudio> audio;
        Opened opened;
        if (const auto result = render::InputAudio::open (formats, source, audio); result.failed())
        {
            ADD_FAILURE() << source.getFileName() << ": " << result.getErrorMessage();
            return opened;
        }
        opened.type = audio->getType();
        opened.channels = audio->getNumChannels();
        opened.sampleRate = audio->getSampleRate();
        opened.length = audio->getLengthInSamples();
        // The buffer needs its full size before the read, which is asked to fill it from sample 0
        // in a single call.
        opened.audio.setSize (opened.channels, static_cast<int> (opened.length));
        EXPECT_TRUE (audio->read (opened.audio, 0, static_cast<int> (opened.length)).wasOk());
        return opened;
    }

    // Level of the first channel alone, with silence reported as -200 dB instead of minus
    // infinity. A sine of peak 0.5 has an RMS of 0.5 / sqrt(2) = 0.354, which gives about -9.03
    // dB.
    static double rmsDb (const juce::AudioBuffer<float>& audio)
    {
        return juce::Decibels::gainToDecibels (static_cast<double> (audio.getRMSLevel (0, 0, audio.getNumSamples())),
                                               -200.0);
    }

    // The lines on standard error other than the progress display's.
    static juce::StringArray errorLines (const Run& result)
    {
        // Trailing white space goes first, so that the final newline does not count as a line.
        // What remains is split, and lines that are empty or end in a percent sign are dropped,
        // which lets tests count the real messages.
        juce::StringArray lines;
        for (const auto& line : juce::StringArray::fromLines (juce::String (result.err).trimEnd()))
            if (! line.endsWithChar ('%') && line.isNotEmpty())
                lines.add (line);
        return lines;
    }
};
} // namespace

TEST_F (RenderFormats, EachExtensionWritesItsFormatAndReadsBack)
{
    struct Case
    {
        const char* output;
        render::FileType type;
        int channels;
        double sampleRate;
    };
    // The rows mix mono and stereo as well as 44.1 and 48 kHz. The Opus row has to stay at 48 kHz,
    // the one rate that format takes: at another rate the output would be resampled and the rate
    // and length checks below would fail.
    const Case cases[] = {
        { "out.wav", render::FileType::wav, 2, 44100.0 },    { "out.aif", render::FileType::aiff, 1, 48000.0 },
        { "out.aiff", render::FileType::aiff, 2, 44100.0 },  { "out.flac", render::FileType::flac, 2, 48000.0 },
        { "out.ogg", render::FileType::vorbis, 2, 44100.0 }, { "out.opus", render::FileType::opus, 1, 48000.0 },
        { "out.mp3", render::FileType::mp3, 2, 44100.0 },    { "mono.mp3", render::FileType::mp3, 1, 48000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        // One and a half seconds: 66150 samples at 44.1 kHz, 72000 at 48 kHz.
        const auto length = static_cast<int> (c.sampleRate * 1.5);
        const auto source = programme (c.channels, length, c.sampleRate);
        // juce::FileOutputStream appends to a file that exists, so without this the second case's
        // audio would land behind the first one's and the reader would still see the old header.
        file ("in.wav").deleteFile();
        const auto input = writeAudio ("in.wav", source, c.sampleRate, 16);
        // The bypass keeps the processor from changing the sound, which is what makes the output
        // comparable with the input.
        const auto result = run (juce::String ("in.wav ") + c.output + " --bypass --force -q");
        ASSERT_EQ (result.status, 0) << result.err;

        const auto written = open (file (c.output));
        EXPECT_EQ (written.type, c.type);
        EXPECT_EQ (written.channels, c.channels);
        EXPECT_EQ (written.sampleRate, c.sampleRate);
        // Exact for the lossy formats too: padding that a codec adds at either end must not show
        // in the decoded length.
        EXPECT_EQ (written.length, length);
        // Through the bypassed plug-in: a lossless result is the input, a lossy one keeps its level
        // within what the codec's low-pass takes of the noise in it.
        const auto original = readAudio (input).audio;
        // The reference is the 16-bit file read back, not the floating-point programme, whose
        // samples were rounded when they were written. Lossless formats must match it sample for
        // sample; lossy ones are held to 1 dB on the first channel.
        if (render::describeType (c.type).compressed)
            EXPECT_NEAR (rmsDb (written.audio), rmsDb (original), 1.0);
        else
            EXPECT_EQ (firstDifference (written.audio, original), "");
        file (c.output).deleteFile();
    }
}

TEST_F (RenderFormats, CompressedInputsAreRead)
{
    writeAudio ("in.wav", programme (2, 48000, 48000.0), 48000.0, 16);
    for (const auto* name : { "speech.mp3", "speech.ogg", "speech.opus" })
    {
        SCOPED_TRACE (name);
        // Each name takes two runs, one to encode the WAV and one to decode that result into a
        // FLAC. Neither bypasses the processor, so the length and bit depth are checked and the
        // samples are not.
        ASSERT_EQ (run (juce::String ("in.wav ") + name + " -q").status, 0);
        const auto result = run (juce::String (name) + " back.flac --force -q");
        ASSERT_EQ (result.status, 0) << result.err;
        const auto back = readAudio (file ("back.flac"));
        // One second at 48 kHz must come back with its exact length after both runs.
        EXPECT_EQ (back.audio.getNumSamples(), 48000);
        // From a compressed input a lossless result gets 24 bits.
        EXPECT_EQ (back.bitsPerSample, 24);
    }
}

TEST_F (RenderFormats, SeveralFormatsFromOneRender)
{
    writeAudio ("episode.wav", programme (2, 44100, 44100.0), 44100.0, 24);
    ASSERT_TRUE (file ("out").createDirectory());
    // The bitrate applies to the two lossy outputs. The FLAC beside them is no reason to refuse
    // it, whereas a command that writes no lossy file at all is refused for giving one.
    const auto result = run ("-o out --format mp3,flac,opus --bitrate 96 episode.wav -q");
    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_EQ (open (file ("out/episode.mp3")).type, render::FileType::mp3);
    EXPECT_EQ (open (file ("out/episode.opus")).type, render::FileType::opus);
    const auto flac = readAudio (file ("out/episode.flac"));
    // The FLAC keeps the 24 bits of the WAV it came from.
    EXPECT_EQ (flac.bitsPerSample, 24);
    EXPECT_TRUE (juce::String (result.out).contains ("MP3, 96 kbit/s")) << result.out;
    // The MP3 is at the constant rate asked for: its size is the rate times the duration.
    const auto expectedBytes = 96000.0 / 8.0 * 1.0;
    // 96000 bits per second over one second are 12000 bytes, so the size may lie between 10800 and
    // 13200. The tenth on either side leaves room for headers and whole frames.
    EXPECT_NEAR (static_cast<double> (file ("out/episode.mp3").getSize()), expectedBytes, expectedBytes * 0.1);
}

TEST_F (RenderFormats, WrongCommandLinesTouchNothing)
{
    const auto good = writeAudio ("good.wav", programme (2, 4410, 44100.0), 44100.0, 16);
    ASSERT_TRUE (file ("out").createDirectory());
    struct Case
    {
        const char* commandLine;
        // A piece of the message that must appear in the single error line, so that a case cannot
        // pass by being refused for some other reason.
        const char* cause;
    };
    const Case cases[] = {
        { "good.wav episode.mp4", "extension" },
        { "good.wav episode", "extension" },
        { "good.wav episode.mp3 --bitrate 400", "32 to 320" },
        { "good.wav episode.opus --bitrate 2", "6 to 256" },
        { "good.wav episode.wav --bitrate 128", "none is written" },
        { "good.wav episode.mp3 --bitrate fast", "whole number" },
        { "good.wav episode.wav --format mp3", "-o DIR" },
        { "-o out good.wav --format mp3,xyz", "'xyz' is not a format" },
        { "good.wav episode.mp3 --float", "float WAV" },
    };
    // All cases share one folder, so a file written by one of them would also fail the counts of
    // those that follow.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        const auto result = run (c.commandLine);
        // 2 marks a command line that is refused, apart from the 1 given when an input turns out
        // to be unreadable.
        EXPECT_EQ (result.status, 2);
        const auto lines = errorLines (result);
        ASSERT_EQ (lines.size(), 1) << result.err;
        EXPECT_TRUE (lines[0].contains (c.cause)) << result.err;
        // Counts files directly in the folder, so the out directory does not add to the number. It
        // is checked separately on the next line, for folders as well as files.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "only good.wav";
        EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (RenderFormats, ADamagedCompressedInputIsOneLineAndNothingWritten)
{
    // Files cut off in the middle, as an interrupted download leaves them.
    writeAudio ("in.wav", programme (2, 441000, 44100.0), 44100.0, 16);
    for (const auto* whole : { "whole.mp3", "whole.opus" })
    {
        ASSERT_EQ (run (juce::String ("in.wav ") + whole + " -q").status, 0);
        juce::MemoryBlock data;
        ASSERT_TRUE (file (whole).loadFileAsData (data));
        // Half of the encoded bytes are kept, so the file begins as a valid one and ends long
        // before the ten seconds are over.
        data.setSize (data.getSize() / 2);
        // Takes the extension from the whole file, so whole.mp3 becomes cut.mp3 and whole.opus
        // becomes cut.opus, the names the next loop expects.
        ASSERT_TRUE (file (juce::String ("cut") + file (whole).getFileExtension())
                         .replaceWithData (data.getData(), data.getSize()));
    }
    for (const auto* name : { "noise.mp3", "noise.ogg", "cut.mp3", "cut.opus" })
    {
        SCOPED_TRACE (name);
        // The noise files are made here, while the cut ones exist already from the loop above.
        if (juce::String (name).startsWith ("noise"))
        {
            ASSERT_TRUE (file (name).replaceWithText ("this is not audio at all, though its name says so"));
        }
        const auto result = run (juce::String (name) + " out.wav -q");
        EXPECT_EQ (result.status, 1);
        const auto lines = errorLines (result);
        ASSERT_EQ (lines.size(), 1) << result.err;
        EXPECT_TRUE (lines[0].contains (name)) << result.err;
        // Every case aims at the same out.wav, so it must be absent after each one, as must any
        // .part file.
        EXPECT_FALSE (file ("out.wav").exists());
        EXPECT_TRUE (leftovers().isEmpty());
    }
}

TEST_F (RenderFormats, ResultsAreResampledToTheRateAskedForOrTheNearestTheFormatTakes)
{
    // A tone, so that the level after resampling can be held close.
    writeAudio ("tone.wav", testing_signals::sine (2, 96000, 48000.0, 1000.0, 0.5f), 48000.0, 24);
    writeAudio ("low.wav", testing_signals::sine (1, 44100, 22050.0, 1000.0, 0.5f), 22050.0, 16);
    struct Case
    {
        const char* commandLine;
        const char* output;
        double rate;
        juce::int64 length;
        const char* said; // in the summary; empty when nothing is resampled
    };
    // Both tones last two seconds, so each expected length is twice the output rate: 88200 at 44.1
    // kHz, 64000 at 32 kHz. The d.opus row asks for 44100 but gets 48000, which is the input's own
    // rate; nothing is converted, so the summary must not mention resampling.
    const Case cases[] = {
        { "tone.wav a.wav --rate 44100", "a.wav", 44100.0, 88200, "resampled from 48000 to 44100 Hz)" },
        { "tone.wav b.flac --rate 96000", "b.flac", 96000.0, 192000, "resampled from 48000 to 96000 Hz)" },
        { "tone.wav c.wav", "c.wav", 48000.0, 96000, "" },
        // Opus takes 48 kHz alone, MP3 32, 44.1 or 48 kHz: the nearest is taken, and said.
        { "tone.wav d.opus --rate 44100", "d.opus", 48000.0, 96000, "" },
        { "low.wav e.mp3", "e.mp3", 32000.0, 64000, "resampled from 22050 to 32000 Hz, the nearest rate MP3 takes" },
        { "low.wav f.opus", "f.opus", 48000.0, 96000, "resampled from 22050 to 48000 Hz, the nearest rate Opus takes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        const auto result = run (juce::String (c.commandLine) + " --bypass -q --report run.json --force");
        ASSERT_EQ (result.status, 0) << result.err;
        const auto written = open (file (c.output));
        EXPECT_EQ (written.sampleRate, c.rate);
        // Two samples of slack allow for rounding when the length is converted between rates.
        EXPECT_NEAR (static_cast<double> (written.length), static_cast<double> (c.length), 2.0);
        // -9 dBFS RMS of a 0.5 tone, after the conversion as before it (LAME gives a pure tone back
        // 0.45 dB lower, as ffmpeg's own LAME encoding of it does).
        EXPECT_NEAR (rmsDb (written.audio), -9.03, written.type == render::FileType::mp3 ? 0.6 : 0.2);
        if (juce::String (c.said).isEmpty())
            EXPECT_FALSE (juce::String (result.out).contains ("resampled")) << result.out;
        else
            EXPECT_TRUE (juce::String (result.out).contains (c.said)) << result.out;

        const auto output = juce::JSON::parse (file ("run.json"))["files"][0]["outputs"][0];
        // The report must give the rate written, not the one asked for: 48000 for d.opus, although
        // its command line says 44100.
        EXPECT_EQ (static_cast<double> (output["sample_rate"]), c.rate);
    }
}

TEST_F (RenderFormats, TheReportSaysWhatWasPublished)
{
    writeAudio ("in.wav", programme (2, 88200, 44100.0), 44100.0, 16);
    ASSERT_TRUE (file ("out").createDirectory());
    const auto result = run ("-o out --format mp3,flac --target podcast --report run.json -q in.wav");
    ASSERT_EQ (result.status, 0) << result.err;
    const auto entry = juce::JSON::parse (file ("run.json"))["files"][0];
    // The outputs stand in the order of the --format list, so index 0 is the MP3 and index 1 the
    // FLAC.
    const auto mp3 = entry["outputs"][0];
    EXPECT_EQ (mp3["format"].toString(), "MP3");
    EXPECT_EQ (static_cast<int> (mp3["bitrate_kbps"]), 128);
    // An MP3 has no bit depth to report, so the property is expected to be void and not zero.
    EXPECT_TRUE (mp3["bits"].isVoid());
    EXPECT_EQ (static_cast<double> (mp3["sample_rate"]), 44100.0);
    const auto flac = entry["outputs"][1];
    EXPECT_EQ (flac["format"].toString(), "FLAC");
    // The depth follows the 16-bit input, and reducing the processed signal to it is expected to
    // be dithered.
    EXPECT_EQ (static_cast<int> (flac["bits"]), 16);
    EXPECT_TRUE (static_cast<bool> (flac["dithered"]));
    const auto codec = entry["codec"];
    EXPECT_GE (static_cast<int> (codec["passes"]), 1);
    EXPECT_TRUE (static_cast<bool> (codec["on_target"]));
    // The loudness is that of the decoded audio, not of the signal before encoding, and must lie
    // between -16.05 and -15.95 LUFS.
    EXPECT_NEAR (static_cast<double> (codec["decoded_loudness"]["integrated_lufs"]), -16.0, 0.05);
    EXPECT_LE (static_cast<double> (codec["decoded_loudness"]["true_peak_dbtp"]), -1.1);
}
