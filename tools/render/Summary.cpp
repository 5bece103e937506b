/*
 * Formats the results of a render as indented text for people to read. formatSummary gives the
 * file's line with its levels, gain reduction and latency; formatLoudnessSummary gives the
 * loudness, and the delivery and codec results where they exist. Both only build and return a
 * string whose last line is ended, so the blocks can be joined as they are.
 */
#include "tools/render/Summary.h"

#include <cmath>

namespace render
{
namespace
{
// One decimal, so -18.26 prints as -18.3. Every value that is not finite prints as -inf, the level
// of silence.
juce::String decibels (double value)
{
    return std::isfinite (value) ? juce::String (value, 1) : juce::String ("-inf");
}

juce::String figure (double value, const char* unit)
{
    return decibels (value) + " " + unit;
}

juce::String describe (const LoudnessFigures& figures)
{
    return figure (figures.integratedLufs, "LUFS") + ", range " + figure (figures.rangeLu, "LU") + ", true peak "
           + figure (figures.truePeakDb, "dBTP") + ", sample peak " + figure (figures.samplePeakDb, "dBFS");
}
} // namespace

juce::String formatLoudnessSummary (const LoudnessFigures& input, const LoudnessFigures& output,
                                    const std::optional<DeliveryOutcome>& delivered, const DeliveryTarget& target)
{
    juce::String text;
    text << "  loudness input  " << describe (input) << "\n"
         << "  loudness output " << describe (output) << "\n";
    // target is read only if something was delivered. Its one loudness number is labelled by the
    // measure. The plus sign is added by hand because juce::String writes only a minus: 2.5 prints
    // as +2.50 and 0 as +0.00.
    if (delivered)
        text << "  target " << figure (target.loudnessLufs, target.measure == LevelMeasure::rms ? "dBFS RMS" : "LUFS")
             << ", " << figure (target.truePeakDb, "dBTP") << ": gain " << (delivered->gainDb >= 0.0 ? "+" : "")
             << juce::String (delivered->gainDb, 2) << " dB, limiter largest "
             << juce::String (delivered->limiterLargestDb, 1) << " dB, average "
             << juce::String (delivered->limiterAverageDb, 2) << " dB, " << delivered->passes
             << (delivered->passes == 1 ? " pass" : " passes") << "\n";
    // The codec's result sits inside the delivery's, so the outer optional is tested first. Its
    // passes count encodings and are separate from the passes printed above.
    if (delivered && delivered->codec)
    {
        const auto& codec = *delivered->codec;
        text << "  published (decoded again) " << figure (codec.decoded.integratedLufs, "LUFS") << ", RMS "
             << figure (codec.decodedRmsDb, "dBFS") << ", true peak " << figure (codec.decoded.truePeakDb, "dBTP")
             << " at " << juce::String (codec.sampleRate, 0) << " Hz: " << (codec.met ? "on target" : "OFF TARGET")
             << " after " << codec.passes << (codec.passes == 1 ? " encoding" : " encodings") << ", limiter ceiling "
             << figure (codec.ceilingDb, "dBTP") << "\n";
    }
    return text;
}
juce::String formatSummary (const juce::String& inputName, const juce::String& outputName, const RenderStats& stats)
{
    // Both figures fall back to 0 when there is no sample rate to divide by. At 48000 Hz, 96000
    // samples are 2.00 s and a latency of 64 samples is 1.333 ms.
    const auto seconds = stats.sampleRate > 0.0 ? static_cast<double> (stats.lengthInSamples) / stats.sampleRate : 0.0;
    const auto latencyMs = stats.sampleRate > 0.0 ? 1000.0 * stats.latencySamples / stats.sampleRate : 0.0;

    juce::String text;
    // Peak and RMS go through decibels since a silent file has no finite level; the gain
    // reductions are printed directly.
    text << inputName << " -> " << outputName << "  (" << juce::String (seconds, 2) << " s at "
         << juce::String (stats.sampleRate, 0) << " Hz)\n"
         << "  input   peak " << decibels (stats.input.peakDb()) << " dBFS, RMS " << decibels (stats.input.rmsDb())
         << " dBFS\n"
         << "  output  peak " << decibels (stats.output.peakDb()) << " dBFS, RMS " << decibels (stats.output.rmsDb())
         << " dBFS\n"
         << "  gain reduction  largest " << juce::String (stats.largestGainReductionDb, 1) << " dB, average "
         << juce::String (stats.averageGainReductionDb(), 1) << " dB\n"
         << "  latency " << stats.latencySamples << " samples (" << juce::String (latencyMs, 3) << " ms), "
         << (stats.latencyKept ? "kept in the output" : "compensated") << "\n";
    return text;
}
} // namespace render
