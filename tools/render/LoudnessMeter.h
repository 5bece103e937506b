#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>
#include <memory>
#include <vector>

namespace render
{
// What a finished measurement reports. Loudness in LUFS, range in LU, peaks in dBFS (true peak:
// dBTP). An integrated loudness of minus infinity means every block stayed below the absolute
// gate (silence, or nearly so).
struct LoudnessFigures
{
    double integratedLufs = -std::numeric_limits<double>::infinity();
    double rangeLu = 0.0;
    double truePeakDb = -std::numeric_limits<double>::infinity();
    double samplePeakDb = -std::numeric_limits<double>::infinity();
};

// ITU-R BS.1770 loudness, EBU Tech 3342 loudness range and the 4x oversampled true peak of a
// stream of blocks, through libebur128. A mono stream is one channel with the weight of one, as
// BS.1770 defines it (so a mono file reads 3 LU below the same signal on both sides of a pair).
class LoudnessMeter
{
public:
    enum class Reading
    {
        everything,
        loudnessOnly // integrated and short-term: no range, no peaks, for a quarter of the work
    };

    LoudnessMeter (int numChannels, double sampleRate, Reading reading = Reading::everything);
    ~LoudnessMeter();

    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    void add (const juce::AudioBuffer<float>& buffer, int start, int numSamples);

    // The loudness of the last three seconds added.
    double shortTermLufs() const;

    LoudnessFigures figures() const;

private:
    struct State; // libebur128's, which cannot be declared ahead
    std::unique_ptr<State> state;
    int channels;
    std::vector<float> interleaved;
};

// The integrated loudness below which nothing can be measured: BS.1770's absolute gate.
inline constexpr double absoluteGateLufs = -70.0;
} // namespace render
