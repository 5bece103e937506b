#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace render
{
// What happened to one file over time, one value per tenth of a second: short-term loudness in
// LUFS (minus infinity where nothing is measured yet) and gain reductions in dB (positive).
struct Timeline
{
    static constexpr double stepSeconds = 0.1;

    std::vector<float> inputLoudness;
    std::vector<float> outputLoudness;
    std::vector<float> compressorReduction;
    std::vector<float> limiterReduction;
};

// Turns per-block values into one value per step.
class TimelineSeries
{
public:
    TimelineSeries (std::vector<float>& destination, double sampleRate);

    // The largest value of each step.
    void addPeak (int numSamples, float value);

    // A reading taken where each step ends; `read` is called only there, since a meter's reading
    // costs far more than a block's worth of samples.
    template <typename Read>
    void addReading (int numSamples, Read&& read)
    {
        pending += numSamples;
        while (pending >= step)
        {
            series.push_back (static_cast<float> (read()));
            pending -= step;
        }
    }

private:
    std::vector<float>& series;
    juce::int64 step;
    juce::int64 pending = 0;
    float largest;
};

inline constexpr int plotWidth = 1200;
inline constexpr int plotHeight = 600;

// Draws the input and output short-term loudness against the target line, and the compressor's
// and the limiter's gain reduction below, with time and dB axes and a legend, into a PNG.
juce::Result writeLoudnessPlot (const Timeline& timeline, const juce::String& title, std::optional<double> targetLufs,
                                const juce::File& png, bool replace);
} // namespace render
