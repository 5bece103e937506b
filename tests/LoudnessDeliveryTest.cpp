/*
 * Renders short speech and drum files through the command line and judges the results by reading
 * the files back, so the renderer's own figures are checked instead of believed. A typical case
 * writes its inputs into the fixture's folder, calls run, asserts the exit status and then
 * compares loudness, samples, summaries, the JSON report or pictures. In these cases the status is
 * 0 for success, 1 when one file of several failed and 2 when the command line was refused. The
 * last case goes beneath the command line and drives a scratch file and its trial directly, where
 * the order of appending, finishing and dropping matters.
 */
#include "tests/RenderFixture.h"
#include "tools/delivery/Delivery.h"
#include "tools/delivery/LoudnessMeter.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace
{
// The rate the generated files are written at, from which their lengths are counted too:
// sampleRate * 8 is 384000 samples.
constexpr double sampleRate = 48000.0;

class LoudnessDelivery : public RenderFixture
{
protected:
    // Real speech: six of Debian's short recordings in a row, about nine seconds, mono.
    juce::File writeSpeech (const juce::String& name) const
    {
        // Starts with no samples, so that the first recording lands at position 0 and needs no
        // case of its own.
        juce::AudioBuffer<float> joined (1, 0);
        for (const auto* part : { "Front_Center.wav", "Front_Left.wav", "Front_Right.wav", "Rear_Center.wav",
                                  "Side_Left.wav", "Side_Right.wav" })
        {
            const auto speech = testing_signals::speech (part);
            // Taken before the buffer grows: the old length is where the new part begins.
            const auto start = joined.getNumSamples();
            // The last argument keeps what is already there; without it the recordings joined so
            // far would be lost.
            joined.setSize (1, start + speech.getNumSamples(), true);
            joined.copyFrom (0, start, speech, 0, 0, speech.getNumSamples());
        }
        return writeAudio (name, joined, sampleRate, 16);
    }

    // Eight seconds in two channels at 24 bits, the counterpart to the mono 16-bit speech.
    juce::File writeDrums (const juce::String& name) const
    {
        return writeAudio (name, programme (2, static_cast<int> (sampleRate * 8), sampleRate), sampleRate, 24);
    }

    // Works on the file as it was written, so rounding to its bit depth is part of the figures.
    // The meter is set up from the decoded channel count and rate and not from the constants
    // above.
    static render::LoudnessFigures measure (const juce::File& audioFile)
    {
        const auto decoded = readAudio (audioFile);
        render::LoudnessMeter meter (decoded.audio.getNumChannels(), decoded.sampleRate);
        meter.add (decoded.audio, 0, decoded.audio.getNumSamples());
        return meter.figures();
    }
};
} // namespace

// Renders each case twice, once plainly and once to a target. One gain moves the whole programme
// by the same number of decibels and so leaves its loudness range alone; a range that has moved by
// more than 0.5 LU would mean that the dynamics were changed on the way to the target.
TEST_F (LoudnessDelivery, LandsOnTargetUnderTheCeilingWithTheRangeOfGainAlone)
{
    const auto speech = writeSpeech ("speech.wav");
    const auto drums = writeDrums ("drums.wav");

    struct Case
    {
        juce::File input;
        const char* options;
        double lufs;
        // An upper bound in dBTP. The cases that name no true peak in their options still expect
        // -1.0.
        double ceiling;
    };
    const Case cases[] = {
        { speech, "--target podcast", -16.0, -1.0 },
        // Its peaks stand far over its loudness: limited by about 7 dB.
        { speech, "--preset podcast-voice --target podcast", -16.0, -1.0 },
        { speech, "--loudness -23", -23.0, -1.0 },
        { drums, "--loudness -16 --true-peak -1", -16.0, -1.0 },
        { drums, "--target r128", -23.0, -1.0 },
        { drums, "--target streaming --true-peak -2", -14.0, -2.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input.getFileName() + " " + c.options);
        // Both names come from the input, so cases that share an input write the same two files
        // again, hence --force on both runs.
        const auto plain = file ("plain-" + c.input.getFileName());
        const auto delivered = file ("delivered-" + c.input.getFileName());
        // The plain render must go through the same preset as the delivered one; otherwise the
        // preset's own effect on the range would be counted against the delivery.
        const auto settings = juce::String (c.options).contains ("--preset") ? " --preset podcast-voice" : "";
        ASSERT_EQ (run (c.input.getFileName() + " " + plain.getFileName() + " --force" + settings).status, 0);
        const auto result = run (c.input.getFileName() + " " + delivered.getFileName() + " --force " + c.options);
        ASSERT_EQ (result.status, 0) << result.err;

        // Measured afresh by libebur128 with its own 4x interpolation, not the limiter's.
        const auto figures = measure (delivered);
        // The target may be missed by 0.1 LU to either side, but the ceiling on the next line has
        // no tolerance at all.
        EXPECT_NEAR (figures.integratedLufs, c.lufs, 0.1);
        EXPECT_LE (figures.truePeakDb, c.ceiling);
        EXPECT_NEAR (figures.rangeLu, measure (plain).rangeLu, 0.5);
        EXPECT_TRUE (juce::String (result.out).contains ("target ")) << result.out;
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
    }
}

// A target of -40 LUFS under a ceiling of 0 dBTP takes the drums down so far that the limiter has
// nothing to do. Both files are written as floats, because rounding to whole steps would hide
// whether a single factor was used.
TEST_F (LoudnessDelivery, BelowTheCeilingTheResultIsThePlainRenderTimesOneGainSampleForSample)
{
    const auto drums = writeDrums ("drums.wav");
    ASSERT_EQ (run ("drums.wav plain.wav --float").status, 0);
    const auto result = run ("drums.wav quiet.wav --float --loudness -40 --true-peak 0");
    ASSERT_EQ (result.status, 0) << result.err;

    const auto plain = readAudio (file ("plain.wav")).audio;
    const auto quiet = readAudio (file ("quiet.wav")).audio;
    // Checked first, since the comparison below walks both buffers with the plain one's counts.
    ASSERT_EQ (quiet.getNumSamples(), plain.getNumSamples());
    ASSERT_EQ (quiet.getNumChannels(), plain.getNumChannels());

    // The one float gain that turns every plain sample into the delivered one: the ratio of two
    // samples is within a few steps of it, the product rounded.
    const auto matches = [&] (float candidate)
    {
        // Compares exactly and gives up at the first sample that differs, so a wrong candidate
        // usually costs very little.
        for (int c = 0; c < plain.getNumChannels(); ++c)
            for (int i = 0; i < plain.getNumSamples(); ++i)
                if (quiet.getSample (c, i) != plain.getSample (c, i) * candidate)
                    return false;
        return true;
    };
    // Any sample would do as a first estimate as long as it is not zero. A zero in the plain
    // render would make the ratio infinite or not a number, no candidate would match, and the
    // assertion below would fail.
    auto below = quiet.getSample (0, 1000) / plain.getSample (0, 1000);
    auto above = below;
    std::optional<float> found;
    // The first round tries the ratio itself and each later one the next float on either side, so
    // the search reaches seven steps down and seven up.
    for (int step = 0; step < 8 && ! found; ++step)
    {
        if (matches (below))
            found = below;
        else if (matches (above))
            found = above;
        // Stepping toward 0 and toward 1 moves the two candidates apart only because the gain lies
        // between them, as it does when the drums are turned down to -40 LUFS.
        below = std::nextafter (below, 0.0f);
        above = std::nextafter (above, 1.0f);
    }
    ASSERT_TRUE (found.has_value()) << "not the plain render times one gain, sample for sample";
    const auto gain = *found;
    // The factor must also be the right one: a plain render at -20 LUFS would need -20 dB, a
    // factor of 0.1.
    EXPECT_NEAR (20.0 * std::log10 (gain), -40.0 - measure (file ("plain.wav")).integratedLufs, 0.02);
    // With the limiter idle, loudness moves by exactly the gain applied, so the first gain worked
    // out already lands and no second pass is called for. The line break in the pattern pins the
    // words to the end of a line.
    EXPECT_TRUE (juce::String (result.out).contains ("1 pass\n")) << result.out;
}

// The numbers lie just outside what is accepted, on both sides for the loudness and for the
// ceiling. The other lines give a word for a number, a ceiling without a loudness, and a target
// name that does not exist.
TEST_F (LoudnessDelivery, WrongTargetsAreRefusedBeforeAnythingIsTouched)
{
    // The input has to exist, so that the options are the only reason left for refusing.
    writeDrums ("drums.wav");
    const char* commandLines[] = {
        "drums.wav out.wav --loudness -71",
        "drums.wav out.wav --loudness -4.9",
        "drums.wav out.wav --loudness loud",
        "drums.wav out.wav --loudness -16 --true-peak 0.5",
        "drums.wav out.wav --loudness -16 --true-peak -9.5",
        "drums.wav out.wav --true-peak -1",
        "drums.wav out.wav --target cinema",
    };
    for (const auto* commandLine : commandLines)
    {
        SCOPED_TRACE (commandLine);
        const auto result = run (commandLine);
        EXPECT_EQ (result.status, 2);
        // Counting line breaks holds the complaint to a single line.
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE (file ("out.wav").exists());
    }
}

TEST_F (LoudnessDelivery, ASilentFileFailsAloneAndTheOthersAreDelivered)
{
    writeDrums ("drums.wav");
    juce::AudioBuffer<float> hush (2, static_cast<int> (sampleRate * 3));
    // The loop below fills channel 0 only, and a new buffer's samples are not set to anything, so
    // channel 1 depends on this.
    hush.clear();
    // Below the absolute gate: a tone at -80 dBFS.
    for (int i = 0; i < hush.getNumSamples(); ++i)
        hush.setSample (0, i, 1.0e-4f * static_cast<float> (std::sin (0.1 * i)));
    // At 24 bits an amplitude of 1.0e-4 is still about 839 steps, so the file holds a real tone
    // and must be refused for its loudness, not for being all zeros.
    writeAudio ("hush.wav", hush, sampleRate, 24);
    ASSERT_TRUE (file ("out").createDirectory());

    // The failing file is named first: a run that stopped at its first error would leave the drums
    // undelivered.
    const auto result = run ("-o out hush.wav drums.wav --target podcast");
    EXPECT_EQ (result.status, 1);
    EXPECT_TRUE (juce::String (result.err).contains ("hush.wav: is silent")) << result.err;
    EXPECT_FALSE (file ("out/hush.wav").exists());
    EXPECT_NEAR (measure (file ("out/drums.wav")).integratedLufs, -16.0, 0.1);
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
}

// Compares whole files byte by byte, so any state that leaked from one job into another would show
// even where the loudness came out the same.
TEST_F (LoudnessDelivery, RendersSeveralFilesAtOnceExactlyAsOneAtATime)
{
    writeSpeech ("speech.wav");
    writeDrums ("drums.wav");
    // The three inputs last about nine, eight and four seconds, so two jobs need not finish in the
    // order they were given.
    writeAudio ("tone.wav", testing_signals::sine (2, static_cast<int> (sampleRate * 4), sampleRate, 220.0, 0.3f),
                sampleRate, 16);
    for (const auto* name : { "one", "two" })
        ASSERT_TRUE (file (name).createDirectory());

    const auto one = run ("-o one speech.wav drums.wav tone.wav --target podcast -j 1");
    const auto two = run ("-o two speech.wav drums.wav tone.wav --target podcast -j 2");
    ASSERT_EQ (one.status, 0) << one.err;
    ASSERT_EQ (two.status, 0) << two.err;
    for (const auto* name : { "speech.wav", "drums.wav", "tone.wav" })
        EXPECT_EQ (contents (file (juce::String ("two/") + name)), contents (file (juce::String ("one/") + name)))
            << name;

    // The same summaries in the order of the inputs, the folder names aside.
    EXPECT_EQ (juce::String (two.out).replace ("/two/", "/one/"), juce::String (one.out));
    const juce::String summaries (two.out);
    EXPECT_LT (summaries.indexOf ("speech.wav ->"), summaries.indexOf ("drums.wav ->"));
    EXPECT_LT (summaries.indexOf ("drums.wav ->"), summaries.indexOf ("tone.wav ->"));
}

// The silent file stands between two good ones, which shows that its failure neither ends the run
// nor shifts the entries after it.
TEST_F (LoudnessDelivery, TheReportHoldsWhatAFreshMeasurementFinds)
{
    writeSpeech ("speech.wav");
    writeDrums ("drums.wav");
    writeAudio ("hush.wav", testing_signals::constant (1, 48000, 0.0f), sampleRate, 16);
    ASSERT_TRUE (file ("out").createDirectory());
    const auto result = run ("-o out speech.wav hush.wav drums.wav --target podcast --preset podcast-voice "
                             "--set voice_threshold=-30 --report run.json");
    // The silent input alone makes this 1, and the report has to be written all the same.
    ASSERT_EQ (result.status, 1) << result.err;

    const auto report = juce::JSON::parse (file ("run.json"));
    EXPECT_EQ (report["program"].toString(), "tesk-render");
    EXPECT_EQ (static_cast<double> (report["target"]["loudness_lufs"]), -16.0);
    EXPECT_EQ (static_cast<double> (report["target"]["true_peak_dbtp"]), -1.0);
    const auto* files = report["files"].getArray();
    // getArray gives a null pointer when the value is not an array, as after a failed parse, so
    // this must hold before the size is read.
    ASSERT_NE (files, nullptr);
    ASSERT_EQ (files->size(), 3);

    // Entries keep the order of the inputs, which makes 1 the silent file and 0 and 2 the
    // delivered ones.
    const auto& hush = (*files)[1];
    EXPECT_EQ (hush["status"].toString(), "failed");
    EXPECT_TRUE (hush["error"].toString().contains ("is silent")) << hush["error"].toString();
    // A property that is absent reads as void, so a failed file must not carry figures that look
    // measured.
    EXPECT_TRUE (hush["output_loudness"].isVoid());

    for (const auto index : { 0, 2 })
    {
        const auto& entry = (*files)[index];
        SCOPED_TRACE (entry["input"].toString());
        EXPECT_EQ (entry["status"].toString(), "ok");
        EXPECT_TRUE (entry["error"].isVoid());
        EXPECT_EQ (entry["settings"]["preset"].toString(), "podcast-voice");
        // The override has to appear twice: as the value in force among the parameters, and on the
        // next line as the first of the settings given by hand.
        EXPECT_EQ (static_cast<double> (entry["settings"]["parameters"]["voice_threshold"]), -30.0);
        EXPECT_EQ (entry["settings"]["set"][0]["id"].toString(), "voice_threshold");

        // Opened by the path in the report itself, which therefore has to be a full one that leads
        // to the delivered file.
        const juce::File output (entry["output"].toString());
        const auto fresh = measure (output);
        const auto& written = entry["output_loudness"];
        EXPECT_NEAR (static_cast<double> (written["integrated_lufs"]), fresh.integratedLufs, 0.01);
        EXPECT_NEAR (static_cast<double> (written["range_lu"]), fresh.rangeLu, 0.01);
        // The result was measured before its samples were rounded to the file's 16 or 24 bits.
        EXPECT_NEAR (static_cast<double> (written["true_peak_dbtp"]), fresh.truePeakDb, 0.01);
        EXPECT_NEAR (static_cast<double> (written["sample_peak_dbfs"]), fresh.samplePeakDb, 0.01);
        // The input figures describe the file as it came, before the preset touched it.
        const auto in = measure (juce::File (entry["input"].toString()));
        EXPECT_NEAR (static_cast<double> (entry["input_loudness"]["integrated_lufs"]), in.integratedLufs, 0.01);

        EXPECT_GE (static_cast<int> (entry["passes"]), 1);
        // Both programmes have to be raised here to reach -16 LUFS, so a field left at zero would
        // fail. The compressor and time checks below catch the same.
        EXPECT_GT (static_cast<double> (entry["gain_db"]), 0.0);
        // An average cannot exceed the largest value it was taken from; the other way round would
        // mean swapped fields.
        EXPECT_GE (static_cast<double> (entry["limiter"]["largest_db"]),
                   static_cast<double> (entry["limiter"]["average_db"]));
        EXPECT_GT (static_cast<double> (entry["compressor"]["largest_db"]), 0.0);
        EXPECT_GT (static_cast<double> (entry["seconds_taken"]), 0.0);
    }
}

TEST_F (LoudnessDelivery, DrawsOnePicturePerFile)
{
    writeSpeech ("speech.wav");
    writeDrums ("drums.wav");
    ASSERT_TRUE (file ("out").createDirectory());
    ASSERT_TRUE (file ("plots").createDirectory());

    // One picture name cannot serve two inputs, so the run has to be refused before the first file
    // is rendered.
    const auto refused = run ("-o out speech.wav drums.wav --target podcast --plot one.png");
    EXPECT_EQ (refused.status, 2);
    EXPECT_EQ (std::count (refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_FALSE (file ("out/speech.wav").exists());

    // Two jobs, so that pictures are drawn while another file is in progress. Each takes its name
    // from its input: speech.wav gives speech.png.
    const auto result = run ("-o out speech.wav drums.wav --target podcast --plot-dir plots -j 2");
    ASSERT_EQ (result.status, 0) << result.err;
    for (const auto* name : { "plots/speech.png", "plots/drums.png" })
    {
        SCOPED_TRACE (name);
        const auto image = juce::ImageFileFormat::loadFrom (file (name));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 1200);
        EXPECT_EQ (image.getHeight(), 600);
        // The output trace's colour is drawn: the picture is more than its frame.
        auto orange = 0;
        // Looking at every second pixel both ways takes 180000 of the 720000, which is plenty for
        // a trace that needs just over 100 hits.
        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
                if (const auto pixel = image.getPixelAt (x, y);
                    pixel.getRed() > 200 && pixel.getGreen() > 90 && pixel.getGreen() < 140 && pixel.getBlue() < 70)
                    ++orange;
        EXPECT_GT (orange, 100);
    }
}

// Both trials get the same samples and the same arguments and differ only in when they read, so
// their figures must be equal exactly and not merely close.
TEST_F (LoudnessDelivery, ATrialBesideTheWritingReadsWhatATrialAfterItReads)
{
    // Drums pushed into the limiter, appended a block at a time while the trial follows them.
    const auto length = static_cast<int> (sampleRate * 6) + 123;
    const auto drums = programme (2, length, sampleRate);
    constexpr double gainDb = 12.0;
    juce::String error;
    auto scratch = render::ScratchAudio::create (file ("out.wav"), 2, error);
    ASSERT_NE (scratch, nullptr) << error;

    std::optional<render::TrialReading> beside;
    {
        // Made before the first append, so at this point there is nothing to read yet. The scratch
        // file is declared outside this scope and outlives the trial.
        render::EarlyTrial trial (*scratch, sampleRate, 2, length, gainDb, -1.0, 512);
        for (int start = 0; start < length; start += 512)
        {
            // The length is no multiple of 512: 288123 samples make 562 full blocks and a last one
            // of 379.
            ASSERT_TRUE (scratch->append (drums, start, std::min (512, length - start)).wasOk());
            // Slower than the trial reads, as the plug-in is, so that it catches up and waits.
            if (start % (64 * 512) == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        // The writing ends before the trial is asked for its reading, which covers the full length
        // it was told to expect.
        ASSERT_TRUE (scratch->finishWriting().wasOk());
        beside = trial.finish();
    }
    render::EarlyTrial after (*scratch, sampleRate, 2, length, gainDb, -1.0, 512);
    const auto reading = after.finish();

    ASSERT_TRUE (beside.has_value());
    ASSERT_TRUE (reading.has_value());
    // Without any limiting the two trials could agree while the limiter's part went untested.
    EXPECT_GT (reading->limiterLargestDb, 1.0f) << "the case must need limiting";
    EXPECT_EQ (beside->integratedLufs, reading->integratedLufs);
    EXPECT_EQ (beside->limiterLargestDb, reading->limiterLargestDb);
    EXPECT_EQ (beside->gainDb, gainDb);

    // Dropped before the writing ends, it stops instead of waiting for the rest.
    auto unfinished = render::ScratchAudio::create (file ("cut.wav"), 2, error);
    ASSERT_NE (unfinished, nullptr) << error;
    // Only 40000 of the 288123 samples the trial will be told about ever arrive.
    ASSERT_TRUE (unfinished->append (drums, 0, 40000).wasOk());
    {
        // Destroyed at the closing brace without a call to finish. If it waited for the full
        // length here, the test would hang.
        render::EarlyTrial dropped (*unfinished, sampleRate, 2, length, gainDb, -1.0, 512);
    }
    // Dropping the trial must leave the scratch file in working order for its writer.
    EXPECT_TRUE (unfinished->finishWriting().wasOk());
}
