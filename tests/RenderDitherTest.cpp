#include "tests/RenderFixture.h"

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double toneHz = 1000.0; // whole periods in a second at 48 kHz, each a bin of its own

class RenderDither : public RenderFixture
{
protected:
    // A tone fading from -50 to -90 dBFS over three seconds, as a 16-bit file.
    juce::File writeFade()
    {
        const auto length = static_cast<int> (sampleRate * 3.0);
        juce::AudioBuffer<float> fade (1, length);
        for (int i = 0; i < length; ++i)
        {
            const auto db = -50.0 - 40.0 * i / length;
            fade.setSample (
                0, i,
                static_cast<float> (std::pow (10.0, db / 20.0)
                                    * std::sin (2.0 * juce::MathConstants<double>::pi * toneHz * i / sampleRate)));
        }
        return writeAudio ("fade.wav", fade, sampleRate, 16);
    }

    // What rounding to 16 bits added to the input times the gain applied, over the last second.
    static std::vector<double> roundingError (const juce::AudioBuffer<float>& input,
                                              const juce::AudioBuffer<float>& output)
    {
        auto crossed = 0.0;
        auto power = 0.0;
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            crossed += static_cast<double> (input.getSample (0, i)) * output.getSample (0, i);
            power += static_cast<double> (input.getSample (0, i)) * input.getSample (0, i);
        }
        const auto gain = crossed / power;
        const auto second = static_cast<int> (sampleRate);
        std::vector<double> error;
        for (int i = input.getNumSamples() - second; i < input.getNumSamples(); ++i)
            error.push_back (output.getSample (0, i) - gain * input.getSample (0, i));
        return error;
    }

    // Where the input is silent the result stays silent, undithered; the level of the error is
    // read where there is signal.
    static double errorRmsDb (const std::vector<double>& error, const juce::AudioBuffer<float>& input)
    {
        const auto first = input.getNumSamples() - static_cast<int> (error.size());
        auto sum = 0.0;
        auto count = 0;
        for (size_t i = 0; i < error.size(); ++i)
            if (input.getSample (0, first + static_cast<int> (i)) != 0.0f)
            {
                sum += error[i] * error[i];
                ++count;
            }
        return 10.0 * std::log10 (sum / count);
    }

    // The power at one frequency (Hann window, one bin per hertz).
    static double powerAt (const std::vector<double>& signal, double frequency)
    {
        const auto n = static_cast<double> (signal.size());
        const auto w = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
        auto re = 0.0;
        auto im = 0.0;
        for (size_t i = 0; i < signal.size(); ++i)
        {
            const auto window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / n);
            re += signal[i] * window * std::cos (w * i);
            im -= signal[i] * window * std::sin (w * i);
        }
        return re * re + im * im;
    }

    struct Spectrum
    {
        double harmonicsOverNoiseDb; // the strongest of the tone's first harmonics over the mean of other bins
    };

    static Spectrum analyse (const std::vector<double>& error)
    {
        auto strongest = 0.0;
        for (int k = 1; k <= 9; ++k)
            strongest = std::max (strongest, powerAt (error, toneHz * k));
        auto noise = 0.0;
        auto bins = 0;
        for (double f = 317.0; f < 20000.0; f += 97.0)
            if (std::abs (std::remainder (f, toneHz)) > 20.0)
            {
                noise += powerAt (error, f);
                ++bins;
            }
        return { 10.0 * std::log10 (strongest / (noise / bins)) };
    }
};
} // namespace

TEST_F (RenderDither, A16BitFadeCarriesWhiteNoiseInsteadOfDistortion)
{
    const auto input = writeFade();
    // About 10 dB of gain, by a loudness target the limiter has nothing to do for.
    ASSERT_EQ (run ("fade.wav dithered.wav --bypass --loudness -45 -q").status, 0);
    ASSERT_EQ (run ("fade.wav rounded.wav --bypass --loudness -45 --no-dither -q").status, 0);
    const auto source = readAudio (input).audio;
    const auto dithered = readAudio (file ("dithered.wav"));
    ASSERT_EQ (dithered.bitsPerSample, 16);

    const auto ditheredError = roundingError (source, dithered.audio);
    const auto withDither = analyse (ditheredError);
    const auto without = analyse (roundingError (source, readAudio (file ("rounded.wav")).audio));

    // Without dither the error follows the tone: its harmonics stand far out of the rest.
    EXPECT_GT (without.harmonicsOverNoiseDb, 20.0);
    // With it, the error is white: no bin of the tone's harmonics stands out of the others more
    // than chance gives, and its level is triangular dither's plus rounding's, a quarter of a
    // step squared: 20 log10 (2^-15 / 2) = -96.3 dBFS.
    EXPECT_LT (withDither.harmonicsOverNoiseDb, 10.0);
    EXPECT_NEAR (errorRmsDb (ditheredError, source), -96.3, 0.5);
}

TEST_F (RenderDither, WithoutGainTheSamplesComeBackBitForBit)
{
    const auto input = writeFade();
    const auto source = readAudio (input).audio;
    for (const auto* options : { "--bypass", "--bypass --no-dither" })
    {
        SCOPED_TRACE (options);
        ASSERT_EQ (run (juce::String ("fade.wav same.flac --force -q ") + options).status, 0);
        const auto same = readAudio (file ("same.flac"));
        EXPECT_EQ (same.bitsPerSample, 16);
        EXPECT_EQ (firstDifference (same.audio, source), "");
    }
}
