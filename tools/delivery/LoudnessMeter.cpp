/*
 * Measures loudness, loudness range and peaks, and can do so on a thread of its own. LoudnessMeter
 * feeds interleaved copies of the audio to libebur128 and, when everything is to be read, the
 * original buffers to a TruePeakReader, which interpolates between the samples; figures() combines
 * both. MeteringThread copies blocks into a ring of slots that its thread passes to the meter in
 * order. While that thread runs, the meter belongs to it, so finish() must come before figures()
 * is called from elsewhere.
 */
#include "tools/delivery/LoudnessMeter.h"

#include <ebur128.h>

#include <array>
#include <cmath>

namespace render
{
namespace
{
// libebur128 takes interleaved frames; this many at a time keeps the copy small.
constexpr int framesPerCall = 1024;

// Takes an amplitude, not a power: 0.5 gives about -6.02 dB.
double toDecibels (double gain)
{
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity();
}
} // namespace

TruePeakReader::TruePeakReader (int numChannels, double sampleRate) : peaks (static_cast<size_t> (numChannels), 0.0f)
{
    // libebur128's interpolator: 49 taps of a Hann-windowed sinc, dealt out to one phase per
    // step of the oversampling, the taps within a millionth of zero left out (here: left at 0).
    constexpr int taps = 49;
    constexpr auto pi = juce::MathConstants<double>::pi;
    // Rates from 192 kHz up are not oversampled: no phases are designed, add() returns at once and
    // the channel peaks stay 0, leaving the sample peak to stand alone in figures().
    const auto factor = sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 1;
    // 13 taps per phase at 4x, 25 at 2x: the lengths interpolate() is made for.
    if (factor > 1)
        historyLength = (taps - 1) / factor;
    std::vector<std::vector<float>> designed (factor > 1 ? static_cast<size_t> (factor) : 0,
                                              std::vector<float> (static_cast<size_t> (historyLength + 1)));
    std::vector<int> used (designed.size());
    for (int j = 0; j < taps && factor > 1; ++j)
    {
        const auto m = static_cast<double> (j) - (taps - 1) / 2.0;
        auto c = std::abs (m) > 1.0e-6 ? std::sin (m * pi / factor) / (m * pi / factor) : 1.0;
        c *= 0.5 * (1.0 - std::cos (2.0 * pi * j / (taps - 1)));
        if (std::abs (c) > 1.0e-6)
        {
            // Tap j goes to phase j % factor at place j / factor. At 4x the centre tap, j = 24, is
            // place 6 of phase 0; the other taps of that phase fall on zeros of the sinc, so it
            // ends with one used tap and is dropped below.
            designed[static_cast<size_t> (j % factor)][static_cast<size_t> (j / factor)] = static_cast<float> (c);
            ++used[static_cast<size_t> (j % factor)];
        }
    }
    // The phase that lands on the samples reads them unchanged; the sample peak stands for it.
    for (size_t phase = 0; phase < designed.size(); ++phase)
        if (used[phase] > 1)
            phases.push_back (std::move (designed[phase]));
    for (const auto& phase : phases)
    {
        // The sum of a phase's absolute taps bounds its gain: with input no louder than x, its
        // output cannot exceed x times this sum. The largest over the phases lets add() skip
        // blocks.
        auto sum = 0.0;
        for (const auto c : phase)
            sum += std::abs (static_cast<double> (c));
        // A little more, for the rounding of the sums in float.
        reach = std::max (reach, static_cast<float> (sum * 1.0001));
    }

    // Each line holds the last samples of the previous block, then the new block. It starts as
    // zeros, so the first samples are interpolated as if silence came before them.
    samples.assign (static_cast<size_t> (numChannels),
                    std::vector<float> (static_cast<size_t> (historyLength + chunk)));
    interpolated.resize (static_cast<size_t> (chunk));
}

namespace
{
// One phase over a block, summed over the taps in libebur128's order, the newest sample first.
// With the number of taps fixed, the compiler runs the outer loop several samples at a time.
template <int taps>
void interpolate (const float* coefficients, const float* newest, int count, float* out) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        auto sum = 0.0f;
        // Reads up to taps - 1 samples before `newest`, so that much history must lie in front of
        // it.
        for (int t = 0; t < taps; ++t)
            sum += coefficients[t] * newest[i - t];
        out[i] = sum;
    }
}
} // namespace

// Calls must follow the audio's order, because the end of each block is the history of the next. A
// block may be shorter than the history: the line then shifts by that block's length and keeps the
// older samples still needed.
void TruePeakReader::add (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    if (phases.empty())
        return;
    for (size_t channel = 0; channel < samples.size(); ++channel)
    {
        auto& line = samples[channel];
        auto peak = peaks[channel];
        for (int done = 0; done < numSamples;)
        {
            const auto count = std::min (chunk, numSamples - done);
            const auto* source = buffer.getReadPointer (static_cast<int> (channel), start + done);
            std::copy (source, source + count, line.begin() + historyLength);
            // No value between these samples can come out above the loudest of them times the
            // phases' reach; where that stays under the peak already read, there is nothing to find.
            const auto span = juce::FloatVectorOperations::findMinAndMax (line.data(), historyLength + count);
            const auto loudest = std::max (-span.getStart(), span.getEnd());
            for (const auto& phase : phases)
            {
                // Leaving the loop is enough: `peak` never falls, so the remaining phases would
                // fail the same test.
                if (loudest * reach <= peak)
                    break;
                const auto* newest = line.data() + historyLength;
                if (phase.size() == 13)
                    interpolate<13> (phase.data(), newest, count, interpolated.data());
                else
                    interpolate<25> (phase.data(), newest, count, interpolated.data());
                const auto range = juce::FloatVectorOperations::findMinAndMax (interpolated.data(), count);
                peak = std::max ({ peak, -range.getStart(), range.getEnd() });
            }

            // The block's last samples are the history of the next.
            std::copy (line.begin() + count, line.begin() + count + historyLength, line.begin());
            done += count;
        }
        peaks[channel] = peak;
    }
}

// Reads only the first `numChannels` channels; the stereo branch gives the same layout as the
// general loop below.
void interleave (const juce::AudioBuffer<float>& buffer, int start, int numChannels, int numSamples, float* frames)
{
    if (numChannels == 2)
    {
        const auto* left = buffer.getReadPointer (0, start);
        const auto* right = buffer.getReadPointer (1, start);
        for (int i = 0; i < numSamples; ++i)
        {
            frames[2 * i] = left[i];
            frames[2 * i + 1] = right[i];
        }
        return;
    }
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel, start);
        for (int i = 0; i < numSamples; ++i)
            frames[i * numChannels + channel] = samples[i];
    }
}

// Writes from the start of the buffer, which must already have room for the channels and samples.
void deinterleave (const float* frames, int numChannels, int numSamples, juce::AudioBuffer<float>& buffer)
{
    if (numChannels == 2)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = frames[2 * i];
            right[i] = frames[2 * i + 1];
        }
        return;
    }
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = frames[i * numChannels + channel];
    }
}

// Owns the libebur128 handle, so that it is released together with the meter.
struct LoudnessMeter::State
{
    explicit State (ebur128_state* opened) : meter (opened) {}
    ~State() { ebur128_destroy (&meter); }

    ebur128_state* meter;
};

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate, Reading reading)
    : channels (numChannels), interleaved (static_cast<size_t> (numChannels * framesPerCall))
{
    // Short-term loudness is available in both modes, since libebur128's loudness range mode
    // includes it. Without the full reading there are no peaks and no range.
    state = std::make_unique<State> (
        ebur128_init (static_cast<unsigned int> (numChannels), static_cast<unsigned long> (sampleRate),
                      reading == Reading::everything ? EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK
                                                     : EBUR128_MODE_I | EBUR128_MODE_S));
    jassert (state->meter != nullptr);
    if (reading == Reading::everything)
        truePeak = std::make_unique<TruePeakReader> (numChannels, sampleRate);
}

// Defined here because the owning pointer needs the complete State type to delete it.
LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    jassert (buffer.getNumChannels() >= channels);
    for (int done = 0; done < numSamples;)
    {
        const auto count = std::min (framesPerCall, numSamples - done);
        interleave (buffer, start + done, channels, count, interleaved.data());
        ebur128_add_frames_float (state->meter, interleaved.data(), static_cast<size_t> (count));
        done += count;
    }
    // The peak reader takes the whole block from the original buffer, as it works on one channel
    // at a time.
    if (truePeak != nullptr)
        truePeak->add (buffer, start, numSamples);
}

double LoudnessMeter::shortTermLufs() const
{
    auto loudness = -HUGE_VAL;
    ebur128_loudness_shortterm (state->meter, &loudness);
    return loudness;
}

// A query that fails leaves its figure at the default. After a loudness-only reading the sample
// peak query fails for every channel, so `truePeak`, which is null then, is not touched and both
// peaks come out as minus infinity.
LoudnessFigures LoudnessMeter::figures() const
{
    LoudnessFigures result;
    auto value = 0.0;
    if (ebur128_loudness_global (state->meter, &value) == EBUR128_SUCCESS)
        result.integratedLufs = value;
    if (ebur128_loudness_range (state->meter, &value) == EBUR128_SUCCESS)
        result.rangeLu = value;

    auto highest = 0.0;
    auto samplePeak = 0.0;
    for (int channel = 0; channel < channels; ++channel)
    {
        if (ebur128_sample_peak (state->meter, static_cast<unsigned int> (channel), &value) != EBUR128_SUCCESS)
            continue;
        samplePeak = std::max (samplePeak, value);
        // As libebur128 reports it: never below the samples themselves.
        highest = std::max ({ highest, value, static_cast<double> (truePeak->channelPeak (channel)) });
    }
    result.truePeakDb = toDecibels (highest);
    result.samplePeakDb = toDecibels (samplePeak);
    return result;
}

namespace
{
// With slots of 16384 frames, the ring holds up to about two seconds at 48 kHz (6 * 16384 / 48000)
// before add() has to wait.
constexpr size_t meteringSlots = 6;
// About a third of a second at 48 kHz per hand-over.
constexpr int framesPerSlot = 16384;
} // namespace

MeteringThread::MeteringThread (LoudnessMeter& target, int numChannels, int largestBlock, Measured afterBlock)
    : meter (target), measured (std::move (afterBlock)), slots (meteringSlots)
{
    // An empty slot must be able to hold the largest block, because add() does not split one over
    // two slots.
    const auto frames = std::max (largestBlock, framesPerSlot);
    for (auto& slot : slots)
    {
        slot.audio.setSize (numChannels, frames);
        slot.blocks.reserve (static_cast<size_t> (frames / 32));
    }
    // Started last, when the slots it reads have their final size.
    thread = std::thread ([this] { run(); });
}

MeteringThread::~MeteringThread()
{
    finish();
}

// Copies the block, so the caller may reuse its buffer at once. It blocks while all slots are
// waiting, and must not be called after finish(), when nothing empties them any more.
void MeteringThread::add (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    if (filling != nullptr && filling->used + numSamples > filling->audio.getNumSamples())
        handOver();
    if (filling == nullptr)
    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [this] { return waiting < slots.size(); });
        // The free slot after the waiting ones: with `first` at 4 and 3 waiting, it is (4 + 3) % 6
        // = 1. It is filled without the lock, since the metering thread doesn't touch it until
        // handOver() counts it.
        filling = &slots[(first + waiting) % slots.size()];
    }

    for (int channel = 0; channel < filling->audio.getNumChannels(); ++channel)
        filling->audio.copyFrom (channel, filling->used, buffer, channel, start, numSamples);
    filling->used += numSamples;
    filling->blocks.push_back (numSamples);
}

void MeteringThread::handOver()
{
    const std::lock_guard<std::mutex> guard (lock);
    filling = nullptr;
    ++waiting;
    changed.notify_all();
}

// Hands over the partly filled slot, then waits until everything queued has been measured. A
// repeated call, as from the destructor, finds nothing to hand over and no thread to join.
void MeteringThread::finish()
{
    if (filling != nullptr)
        handOver();
    {
        const std::lock_guard<std::mutex> guard (lock);
        finishing = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

void MeteringThread::run()
{
    for (;;)
    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [this] { return waiting > 0 || finishing; });
        // Checked on the count, not on `finishing`, so that slots still queued are measured before
        // the thread ends.
        if (waiting == 0)
            return;
        auto& slot = slots[first];
        // Measuring runs unlocked so that add() can go on filling. The slot stays counted in
        // `waiting` until it is emptied, which keeps add() from taking it meanwhile.
        guard.unlock();

        auto position = 0;
        // Blocks are measured at the lengths they were added with, so the callback reports the
        // same blocks the caller passed in.
        for (const auto length : slot.blocks)
        {
            meter.add (slot.audio, position, length);
            if (measured)
                measured (slot.audio, position, length);
            position += length;
        }
        slot.blocks.clear();
        slot.used = 0;

        guard.lock();
        first = (first + 1) % slots.size();
        --waiting;
        changed.notify_all();
    }
}
} // namespace render
