#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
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

// Feeds a meter from a thread of its own, so that measuring runs beside the plug-in instead of
// adding to its time. Blocks are copied into a few slots made up front; add() waits only when the
// meter has fallen that far behind.
class MeteringThread
{
public:
    // `measured`, when given, runs on the meter's thread after each block with its length.
    MeteringThread (LoudnessMeter& meter, int numChannels, int largestBlock, std::function<void (int)> measured = {});
    ~MeteringThread();

    void add (const juce::AudioBuffer<float>& buffer, int start, int numSamples);

    // Returns once every block added has been measured; the meter may be read then.
    void finish();

private:
    void run();

    LoudnessMeter& meter;
    std::function<void (int)> measured;
    std::vector<juce::AudioBuffer<float>> slots;
    std::vector<int> lengths;
    size_t first = 0; // the oldest block not yet measured
    size_t waiting = 0;
    bool finishing = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
};

// The integrated loudness below which nothing can be measured: BS.1770's absolute gate.
inline constexpr double absoluteGateLufs = -70.0;
} // namespace render
