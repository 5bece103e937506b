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

// The true peak of a stream of blocks, read as libebur128 reads it: the same windowed-sinc
// interpolator (4x below 96 kHz, 2x below 192 kHz, none above), the same sample peak beside it.
// libebur128 runs it sample by sample in double through a ring of indices, which costs more than
// measuring the loudness and reading the file together; here each phase runs over a whole block
// of one channel, a loop the compiler turns into vector operations.
class TruePeakReader
{
public:
    TruePeakReader (int numChannels, double sampleRate);

    void add (const juce::AudioBuffer<float>& buffer, int start, int numSamples);

    // Linear: 1 is 0 dBTP.
    float channelPeak (int channel) const { return peaks[static_cast<size_t> (channel)]; }

private:
    static constexpr int chunk = 1024;

    // Per phase, the coefficient for each delay from 0 (the newest sample) on.
    std::vector<std::vector<float>> phases;
    float reach = 0.0f;                      // the most any phase can make of samples no louder than 1
    int historyLength = 0;                   // the longest delay: the samples kept between blocks
    std::vector<std::vector<float>> samples; // per channel: the history, then the block
    std::vector<float> interpolated;
    std::vector<float> peaks;
};

// ITU-R BS.1770 loudness, EBU Tech 3342 loudness range and the 4x oversampled true peak of a
// stream of blocks, the loudness and range through libebur128, the true peak through the
// TruePeakReader above. A mono stream is one channel with the weight of one, as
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
    std::unique_ptr<TruePeakReader> truePeak;
};

// Feeds a meter from a thread of its own, so that measuring runs beside the plug-in instead of
// adding to its time. Blocks are gathered into a few large slots made up front and handed over a
// slot at a time, since waking the other thread for every block cost more than the copies; add()
// waits only when the meter has fallen that far behind.
class MeteringThread
{
public:
    // `measured`, when given, runs on the meter's thread after each block, with the block.
    using Measured = std::function<void (const juce::AudioBuffer<float>& audio, int start, int numSamples)>;
    MeteringThread (LoudnessMeter& meter, int numChannels, int largestBlock, Measured measured = {});
    ~MeteringThread();

    void add (const juce::AudioBuffer<float>& buffer, int start, int numSamples);

    // Returns once every block added has been measured; the meter may be read then.
    void finish();

private:
    struct Slot
    {
        juce::AudioBuffer<float> audio;
        std::vector<int> blocks; // the lengths of the blocks gathered in it, in order
        int used = 0;
    };

    void handOver();
    void run();

    LoudnessMeter& meter;
    Measured measured;
    std::vector<Slot> slots;
    Slot* filling = nullptr; // the producer's alone until handed over
    size_t first = 0;        // the oldest slot not yet measured
    size_t waiting = 0;
    bool finishing = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
};

// Frames from a buffer's channels side by side, and back, for libebur128 and the scratch file.
// A pair has a loop of its own, which the compiler turns into vector shuffles.
void interleave (const juce::AudioBuffer<float>& buffer, int start, int numChannels, int numSamples, float* frames);
void deinterleave (const float* frames, int numChannels, int numSamples, juce::AudioBuffer<float>& buffer);

// The integrated loudness below which nothing can be measured: BS.1770's absolute gate.
inline constexpr double absoluteGateLufs = -70.0;
} // namespace render
