/*
 * Three signals that are hard to encode are synthesised, written as 24-bit WAV files and rendered
 * to MP3 and Opus, and each encoded result is then measured by a separate ffmpeg process. The
 * render's exit status and its own "on target" message are checked first, then ffmpeg's loudness
 * and true peak. The WAV files have to exist before the loop runs, and ffmpeg must be found on the
 * system for the test to pass.
 */
#include "tests/RenderFixture.h"

#include <cmath>

namespace
{
constexpr double sampleRate = 44100.0;

// What ffmpeg's own BS.1770 meter (4x true peak) reads of a file: independent of tesk-render's.
struct FfmpegReading
{
    // The zeros are placeholders, not measurements: both figures mean something only once `read`
    // is true.
    double integratedLufs = 0.0;
    double truePeakDb = 0.0;
    bool read = false;
};

FfmpegReading measureWithFfmpeg (const juce::File& file)
{
    juce::ChildProcess ffmpeg;
    FfmpegReading reading;
    // ffmpeg logs its meter readings to stderr, so that stream must be captured. Passing the
    // arguments as an array keeps a path with spaces in one piece.
    if (! ffmpeg.start (juce::StringArray { "ffmpeg", "-hide_banner", "-nostats", "-i", file.getFullPathName(), "-af",
                                            "ebur128=peak=true", "-f", "null", "-" },
                        juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
        return reading;
    const auto text = ffmpeg.readAllProcessOutput();
    // The summary at the end: "I: -16.0 LUFS" and, under "True peak:", "Peak: -1.2 dBFS".
    const auto summary = text.fromLastOccurrenceOf ("Summary:", false, false);
    // Trimming matters for the parsing below: the number is cut at the first space, so padding
    // left in front of "-16.0 LUFS" would yield an empty string and read as 0.
    const auto integrated = summary.fromFirstOccurrenceOf ("I:", false, false).trim();
    const auto peak = summary.fromFirstOccurrenceOf ("Peak:", false, false).trim();
    if (integrated.isEmpty() || peak.isEmpty())
        return reading;
    reading.integratedLufs = integrated.upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
    reading.truePeakDb = peak.upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
    reading.read = true;
    return reading;
}

class CodecDelivery : public RenderFixture
{
protected:
    // Full-scale drums, hard into the ceiling.
    static juce::AudioBuffer<float> drums (int length)
    {
        // The gain of 1.5 followed by the clamp flattens everything above 2/3 in magnitude: 0.8
        // becomes 1.2 and lands on 1.
        auto audio = testing_signals::drumHits (2, length, sampleRate, static_cast<int> (sampleRate / 4), 1.0f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                audio.setSample (c, i, std::clamp (audio.getSample (c, i) * 1.5f, -1.0f, 1.0f));
        return audio;
    }

    // Bursts of noise in the band a sibilant fills, 4 to 10 kHz, near full scale.
    static juce::AudioBuffer<float> sibilant (int length)
    {
        auto audio = testing_signals::noise (2, length, 1.0f, 7);
        for (int c = 0; c < 2; ++c)
        {
            // Declared inside the channel loop so each channel starts from a cleared filter state.
            juce::IIRFilter band;
            band.setCoefficients (juce::IIRCoefficients::makeBandPass (sampleRate, 6500.0, 1.0));
            band.processSamples (audio.getWritePointer (c), length);
            for (int i = 0; i < length; ++i)
            {
                // At 44.1 kHz this repeats every 17640 samples and passes the first 6615, so 150
                // ms bursts alternate with 250 ms of silence.
                const auto inBurst = (i % static_cast<int> (sampleRate * 0.4)) < static_cast<int> (sampleRate * 0.15);
                audio.setSample (c, i, inBurst ? std::clamp (audio.getSample (c, i) * 2.0f, -1.0f, 1.0f) : 0.0f);
            }
        }
        return audio;
    }

    // A square wave at full scale: every edge a step the codec rings at.
    static juce::AudioBuffer<float> square (int length)
    {
        juce::AudioBuffer<float> audio (2, length);
        // The period is about 200.45 samples; keeping the fraction stops the pitch from drifting,
        // at the cost of half-cycles that differ by a sample.
        const auto period = sampleRate / 220.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                audio.setSample (c, i, std::fmod (i, period) < period / 2.0 ? 1.0f : -1.0f);
        return audio;
    }
};
} // namespace

TEST_F (CodecDelivery, ThePublishedFileIsOnTargetUnderTheCeilingByAnotherMeter)
{
    const auto length = static_cast<int> (sampleRate * 8);
    writeAudio ("drums.wav", drums (length), sampleRate, 24);
    writeAudio ("sibilant.wav", sibilant (length), sampleRate, 24);
    writeAudio ("square.wav", square (length), sampleRate, 24);

    struct Case
    {
        const char* input;
        const char* output;
        const char* options;
    };
    // Each output name is unique, so no case overwrites or measures another's file.
    const Case cases[] = {
        { "drums.wav", "drums-64.mp3", "--bitrate 64" },    { "drums.wav", "drums-128.mp3", "" },
        { "drums.wav", "drums-48.opus", "--bitrate 48" },   { "sibilant.wav", "sibilant-64.mp3", "--bitrate 64" },
        { "sibilant.wav", "sibilant-128.mp3", "" },         { "sibilant.wav", "sibilant-48.opus", "--bitrate 48" },
        { "square.wav", "square-64.mp3", "--bitrate 64" },  { "square.wav", "square-128.mp3", "" },
        { "square.wav", "square-48.opus", "--bitrate 48" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.output) + " " + c.options);
        const auto result =
            run (juce::String (c.input) + " " + c.output + " --bypass --target podcast -q " + c.options);
        ASSERT_EQ (result.status, 0) << result.err;
        EXPECT_TRUE (juce::String (result.out).contains ("on target")) << result.out;

        const auto reading = measureWithFfmpeg (file (c.output));
        // Without this stop, a failed measurement would be compared as 0 LUFS and look like a
        // loudness error.
        ASSERT_TRUE (reading.read) << "ffmpeg did not measure " << c.output;
        EXPECT_NEAR (reading.integratedLufs, -16.0, 0.1);
        EXPECT_LE (reading.truePeakDb, -1.0);
    }
}
