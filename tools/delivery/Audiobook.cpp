/*
 * Finds the quietest stretch in a stream of audio and judges a chapter's figures against an
 * audiobook distributor's limits. Blocks go to add() in file order, since the running sum and
 * window position carry over from call to call, and quietestDb() is read after the last one.
 * Separately, check() turns finished figures into one verdict per requirement, which describe()
 * prints beside the measured values.
 */
#include "tools/delivery/Audiobook.h"

#include <cmath>
#include <limits>

namespace render
{
QuietestWindow::QuietestWindow (double sampleRate, int numChannels, double windowSeconds)
    : windowLength (std::max<juce::int64> (1, static_cast<juce::int64> (std::llround (sampleRate * windowSeconds)))),
      channels (numChannels)
{
}

void QuietestWindow::add (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            const auto sample = static_cast<double> (buffer.getSample (c, start + i));
            sum += sample * sample;
        }
        // Windows lie end to end and are counted in frames: at 44100 Hz one is 22050 frames, so in
        // stereo its sum is divided by 44100 squares.
        if (++filled == windowLength)
        {
            const auto meanSquare = sum / static_cast<double> (windowLength * channels);
            if (quietest < 0.0 || meanSquare < quietest)
                quietest = meanSquare;
            sum = 0.0;
            filled = 0;
        }
    }
}

double QuietestWindow::quietestDb() const
{
    // An unfinished window counts only while no whole one has been completed; with no audio at all
    // the mean square is 0, not a division by zero.
    auto meanSquare = quietest;
    if (meanSquare < 0.0)
        meanSquare = filled > 0 ? sum / static_cast<double> (filled * channels) : 0.0;
    return meanSquare > 0.0 ? 10.0 * std::log10 (meanSquare) : -std::numeric_limits<double>::infinity();
}

namespace audiobook
{
Check check (const Figures& figures)
{
    Check result;
    result.figures = figures;
    // Judged at the tenth of a decibel the figures are shown at.
    const auto shown = [] (double value) { return std::round (value * 10.0) / 10.0; };
    // An RMS of -23.04 rounds to -23.0 and passes, while -23.06 rounds to -23.1 and fails.
    result.rmsMet = shown (figures.rmsDb) >= lowestRmsDb && shown (figures.rmsDb) <= highestRmsDb;
    result.peakMet = figures.truePeakDb <= peakCeilingDb;
    result.noiseFloorMet = figures.noiseFloorDb <= highestNoiseFloorDb;
    result.formatMet = figures.isMp3 && figures.bitrateKbps == mp3Kbps && figures.sampleRate == mp3SampleRate;
    return result;
}

juce::String describe (const Check& check)
{
    const auto decibels = [] (double value)
    { return std::isfinite (value) ? juce::String (value, 1) : juce::String ("-inf"); };
    const auto verdict = [] (bool met) { return met ? juce::String ("met") : juce::String ("NOT MET"); };
    const auto& f = check.figures;
    juce::String text;
    // The limits are spelled out in this text, so a change to the header's constants must be
    // repeated here.
    text << "  audiobook: RMS " << decibels (f.rmsDb) << " dBFS (-23 to -18): " << verdict (check.rmsMet) << "\n"
         << "  audiobook: peak " << decibels (f.truePeakDb) << " dBTP (at most -3 dBFS): " << verdict (check.peakMet)
         << "\n"
         << "  audiobook: noise floor " << decibels (f.noiseFloorDb)
         << " dBFS, the quietest 500 ms (at most -60): " << verdict (check.noiseFloorMet) << "\n"
         << "  audiobook: format "
         << (f.isMp3
                 ? "MP3 " + juce::String (f.bitrateKbps) + " kbit/s constant, " + juce::String (f.sampleRate, 0) + " Hz"
                 : juce::String ("not MP3"))
         << " (MP3 192 kbit/s constant, 44100 Hz): " << verdict (check.formatMet) << "\n"
         << "  audiobook: " << (check.compliant() ? "compliant" : "NOT COMPLIANT") << "\n";
    return text;
}
} // namespace audiobook
} // namespace render
