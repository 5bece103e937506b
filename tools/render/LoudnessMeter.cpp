/*
 * Measures loudness and peaks through libebur128 and can do so beside the audio work on a thread
 * of its own. LoudnessMeter interleaves the blocks it is given, feeds them to the library and
 * turns its answers into figures. MeteringThread puts a ring of preallocated slots in front of a
 * meter: add() copies a block in, run() measures it and calls back, and finish() drains the ring
 * and joins. One mutex guards the ring's counters, while slot contents are touched outside it. The
 * meter must outlive the thread, and its figures are complete only after finish().
 */
#include "tools/render/LoudnessMeter.h"

#include <ebur128.h>

#include <cmath>

namespace render
{
namespace
{
// libebur128 takes interleaved frames; this many at a time keeps the copy small.
constexpr int framesPerCall = 1024;

// Peaks come from the library as linear amplitudes: 0.5 becomes about -6.02 dB, and 0 becomes
// minus infinity.
double toDecibels (double gain)
{
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity();
}
} // namespace

struct LoudnessMeter::State
{
    explicit State (ebur128_state* opened) : meter (opened) {}
    ~State() { ebur128_destroy (&meter); }

    ebur128_state* meter;
};

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate, Reading reading)
    : channels (numChannels), interleaved (static_cast<size_t> (numChannels * framesPerCall))
{
    // Short-term loudness works in both modes, because libebur128's LRA mode includes it. The
    // smaller mode spares the oversampling that true peak needs.
    state = std::make_unique<State> (
        ebur128_init (static_cast<unsigned int> (numChannels), static_cast<unsigned long> (sampleRate),
                      reading == Reading::everything ? EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK
                                                     : EBUR128_MODE_I | EBUR128_MODE_S));
    jassert (state->meter != nullptr);
}

LoudnessMeter::~LoudnessMeter() = default;

// Works in chunks, so 2500 samples go in as 1024, 1024 and 452. Stereo is laid out as left 0,
// right 0, left 1, right 1.
void LoudnessMeter::add (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    jassert (buffer.getNumChannels() >= channels);
    for (int done = 0; done < numSamples;)
    {
        const auto count = std::min (framesPerCall, numSamples - done);
        for (int channel = 0; channel < channels; ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel, start + done);
            for (int i = 0; i < count; ++i)
                interleaved[static_cast<size_t> (i * channels + channel)] = samples[i];
        }
        ebur128_add_frames_float (state->meter, interleaved.data(), static_cast<size_t> (count));
        done += count;
    }
}

double LoudnessMeter::shortTermLufs() const
{
    auto loudness = -HUGE_VAL;
    ebur128_loudness_shortterm (state->meter, &loudness);
    return loudness;
}

// A query the meter's mode does not cover fails and leaves its default: opened for loudness only,
// the meter reports both peaks as minus infinity. Otherwise the loudest channel sets each peak.
LoudnessFigures LoudnessMeter::figures() const
{
    LoudnessFigures result;
    auto value = 0.0;
    if (ebur128_loudness_global (state->meter, &value) == EBUR128_SUCCESS)
        result.integratedLufs = value;
    if (ebur128_loudness_range (state->meter, &value) == EBUR128_SUCCESS)
        result.rangeLu = value;

    auto truePeak = 0.0;
    auto samplePeak = 0.0;
    for (unsigned int channel = 0; channel < static_cast<unsigned int> (channels); ++channel)
    {
        if (ebur128_true_peak (state->meter, channel, &value) == EBUR128_SUCCESS)
            truePeak = std::max (truePeak, value);
        if (ebur128_sample_peak (state->meter, channel, &value) == EBUR128_SUCCESS)
            samplePeak = std::max (samplePeak, value);
    }
    result.truePeakDb = toDecibels (truePeak);
    result.samplePeakDb = toDecibels (samplePeak);
    return result;
}

namespace
{
constexpr size_t meteringSlots = 16;
} // namespace

MeteringThread::MeteringThread (LoudnessMeter& target, int numChannels, int largestBlock,
                                std::function<void (int)> afterBlock)
    : meter (target), measured (std::move (afterBlock)), lengths (meteringSlots)
{
    for (size_t i = 0; i < meteringSlots; ++i)
        slots.emplace_back (numChannels, largestBlock);
    // Started last, once the slots it reads exist.
    thread = std::thread ([this] { run(); });
}

MeteringThread::~MeteringThread()
{
    finish();
}

// For a single producer, since the slot is chosen before the lock is released. Blocks while all 16
// slots are waiting, so calling it after finish() would end up waiting forever. A block may not
// exceed `largestBlock`.
void MeteringThread::add (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return waiting < slots.size(); });
    // With first at 14 and 3 waiting, the next free slot is 17 % 16 = 1.
    const auto slot = (first + waiting) % slots.size();
    guard.unlock();

    // The slot is the producer's alone until it is counted as waiting.
    for (int channel = 0; channel < slots[slot].getNumChannels(); ++channel)
        slots[slot].copyFrom (channel, 0, buffer, channel, start, numSamples);
    lengths[slot] = numSamples;

    guard.lock();
    ++waiting;
    changed.notify_all();
}

void MeteringThread::finish()
{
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
        // Leaves only on an empty ring, so blocks queued before finish() are still measured.
        if (waiting == 0)
            return;
        const auto slot = first;
        guard.unlock();

        meter.add (slots[slot], 0, lengths[slot]);
        if (measured)
            measured (lengths[slot]);

        // The slot is released only after the callback, so add() cannot overwrite it while it is
        // being read.
        guard.lock();
        first = (first + 1) % slots.size();
        --waiting;
        changed.notify_all();
    }
}
} // namespace render
