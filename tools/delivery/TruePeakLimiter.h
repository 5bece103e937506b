#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <utility>
#include <vector>

namespace render
{
// Applies a fixed gain and keeps every peak of the result, between the samples as well as on
// them, at or below a ceiling. The peaks are found on the signal interpolated 4x; the gain curve
// falls over the look-ahead before a peak (no step anywhere) and recovers with a smooth release.
// Where nothing reaches the ceiling the output is the input times the gain, exactly.
//
// The output is delayed by getLatencySamples(); the caller drops that many samples at the start
// and feeds as many zeros at the end, as it does for the plug-in's latency.
class TruePeakLimiter
{
public:
    struct Settings
    {
        double sampleRate = 48000.0;
        int numChannels = 2;
        double gainDb = 0.0;
        double ceilingDb = -1.0;
    };

    void prepare (const Settings& settings, int maxBlockSize);
    void reset();

    // Reads a stream without processing it: the loudest peak the interpolators find in it, on the
    // samples and between them, at the gain prepared. Fed as process() would be, the zeros after
    // the stream included, it finds every peak process() finds. Stretches that cannot hold a louder
    // peak than the one already read are not interpolated.
    void readPeaks (const juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept;
    float getLoudestPeak() const noexcept { return loudestPeak; }

    // Whether a stream whose loudest peak at a gain of 1 is `loudestPeak` (as readPeaks() finds it)
    // leaves the gain curve at 1 all through, so that the output is the input times the gain.
    static bool staysAtRest (float loudestPeak, const Settings& settings);

    int getLatencySamples() const noexcept { return latency; }

    // In place; no allocation.
    void process (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept;

    // The limiter's own reduction in dB (positive), for the last block and since reset().
    float getBlockReductionDb() const noexcept { return blockReductionDb; }
    float getLargestReductionDb() const noexcept { return largestReductionDb; }
    double getAverageReductionDb() const noexcept
    {
        return samplesSeen > 0 ? reductionSumDb / static_cast<double> (samplesSeen) : 0.0;
    }

    // Taps per 4x phase of the two interpolators that read the peaks (see prepare()).
    static constexpr int tapsPerPhase = 32;
    static constexpr int shortTapsPerPhase = 12;
    static constexpr int oversampling = 4;

private:
    // Designs both interpolators into `phases` and `shortPhases`; returns the most any phase can
    // make of samples no louder than 1.
    float designInterpolators();
    float interpolatedPeak (int channel) const noexcept;
    template <int fixedChannels> // 0: as many as prepared
    void processSamples (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept;
    bool stayAtRest (float required) noexcept;
    float nextGain (float required) noexcept;

    int channels = 0;
    float gain = 1.0f;
    float ceiling = 1.0f;
    int attackLength = 0; // the look-ahead over which the gain falls
    int spread = 0;       // neighbours whose interpolation a sample's gain also touches
    int latency = 0;
    double releaseCoefficient = 0.0;

    // The 3 phases between two samples, each a windowed sinc over its neighbours, stored tap by
    // tap with the phases side by side (the fourth lane unused) so that one vector operation
    // advances all of them.
    std::array<std::array<float, oversampling>, tapsPerPhase> phases {};
    std::array<std::array<float, oversampling>, shortTapsPerPhase> shortPhases {};
    // Below this level in every sample the interpolators read, no peak between them can reach
    // the ceiling, and they are not run.
    float quietLevel = 0.0f;
    int quietRun = 0;
    float reach = 1.0f; // the most the interpolators make of samples no louder than 1
    float loudestPeak = 0.0f;

    // Per channel, one after the other: the last tapsPerPhase gained inputs, twice over.
    std::vector<float> history;
    int historyPosition = 0;
    // Per channel, one after the other: gained inputs waiting for their gain, latency + 1 each.
    std::vector<float> delayLine;
    int delayPosition = 0;

    // Sliding minimum of the required gains, as a ring of (sample number, gain) pairs.
    std::vector<std::pair<juce::int64, float>> minimumQueue;
    int queueHead = 0;
    int queueSize = 0;
    juce::int64 sampleNumber = 0;

    double released = 1.0; // in double: a float's steps near 1 are coarser than the release's
    // Moving average of the released gain over the attack: the sum of its reductions below 1 and
    // how many of the averaged values are below 1, so that the gain returns to exactly 1.
    std::vector<float> averaged;
    int averagedPosition = 0;
    double reductionSum = 0.0;
    int reducedCount = 0;

    float blockReductionDb = 0.0f;
    float largestReductionDb = 0.0f;
    double reductionSumDb = 0.0;
    juce::int64 samplesSeen = 0;
};
} // namespace render
