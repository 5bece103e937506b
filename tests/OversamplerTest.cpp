#include "processor/dsp/Oversampler.h"
#include "processor/dsp/arch/KernelSet.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// The four-lane oversampler, on four and on eight lanes, against the framework's own juce::dsp::Oversampling with the
// same settings, one framework instance per bank: every up-sampled frame and every down-sampled sample must be the same
// float, bit for bit. The filters have no sample-rate input, so one rate stands for all.
namespace
{
using JuceOversampling = juce::dsp::Oversampling<float>;

// The framework designs its filters with the C library's tan, pow, exp and the like, ours with our
// own forms. On x86-64 glibc's results and ours give the same coefficients, so the two oversamplers
// agree to the bit; arm64's glibc rounds some of those calls otherwise, so there the framework is a
// reference to within its coefficients' rounding only (our own oversampler's bits on arm64 are
// held by the golden renders).
#if defined(__x86_64__) || defined(_M_X64)
constexpr float referenceTolerance = 0.0f;
#else
constexpr float referenceTolerance = 1.0e-6f;
#endif

bool matchesReference (float ours, float theirs)
{
    if (referenceTolerance == 0.0f)
        return std::memcmp (&ours, &theirs, sizeof ours) == 0;
    return std::abs (ours - theirs) <= referenceTolerance;
}

// The 3 is an exponent: three stages that each double the rate, eight times in all, for two
// channels. The two flags ask for the highest quality and for a latency of whole samples.
std::unique_ptr<JuceOversampling> makeReference (int maxBlock)
{
    auto reference =
        std::make_unique<JuceOversampling> (2, 3, JuceOversampling::filterHalfBandPolyphaseIIR, true, true);
    // Sets the buffers up for the largest block the caller will send, counted at the original
    // rate, and so has to come before any processing.
    reference->initProcessing (static_cast<size_t> (maxBlock));
    reference->reset();
    return reference;
}

} // namespace

namespace
{
// Stricter than ==, which takes 0.0 and -0.0 for equal, and able to match a NaN with itself, which
// == never does.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// Four different lanes: loud noise, quiet noise, noise that sinks to a whisper and to silence
// (the filters' tiny states are flushed at block ends), and bursts far above full scale.
juce::AudioBuffer<float> laneSignals (int samples)
{
    // A fixed seed, so a failure comes back at the same lane and sample on the next run.
    juce::Random random (7);
    juce::AudioBuffer<float> lanes (4, samples);
    for (int i = 0; i < samples; ++i)
    {
        // Four stretches of 3000 samples that repeat: sample 7000 is in stretch 2 and scaled by
        // 1e-10, while 9000 to 11999 are silent.
        const auto segment = (i / 3000) % 4;
        const auto whisper = segment == 0 ? 1.0f : (segment == 1 ? 1e-7f : (segment == 2 ? 1e-10f : 0.0f));
        // Loud for 5000 samples in every 15000, out of step with the stretches above, so the lanes
        // change level at different times.
        const auto burst = (i / 5000) % 3 == 0 ? 40.0f : 0.5f;
        lanes.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);
        lanes.setSample (1, i, 0.01f * (random.nextFloat() * 2.0f - 1.0f));
        // In the silent stretch a negative random value times zero gives -0.0, so both signs of
        // zero reach the filters.
        lanes.setSample (2, i, whisper * (random.nextFloat() * 2.0f - 1.0f));
        lanes.setSample (3, i, burst * (random.nextFloat() * 2.0f - 1.0f));
    }
    return lanes;
}

// Something for the way down that the way up did not produce, as the saturation does.
float bend (float x)
{
    return x - 0.2f * x * std::abs (x);
}
} // namespace

TEST (Oversampler, EqualsTheFrameworkOversamplerBitForBitAtEveryBlockSize)
{
    struct Blocking
    {
        const char* name;
        std::vector<int> sizes;
    };
    const std::vector<Blocking> blockings { { "1", { 1 } },       { "7", { 7 } },
                                            { "64", { 64 } },     { "512", { 512 } },
                                            { "4096", { 4096 } }, { "uneven", { 3, 512, 1, 100, 37, 256 } } };
    constexpr int samples = 1 << 16;
    const auto input = laneSignals (samples);

    for (const auto eightLanes : { false, true })
        for (const auto& blocking : blockings)
        {
            if (eightLanes && ! dsp::arch::hasEightLanes())
                continue;
            SCOPED_TRACE (testing::Message() << blocking.name << (eightLanes ? ", eight lanes" : ", four lanes"));
            const auto maxBlock = *std::max_element (blocking.sizes.begin(), blocking.sizes.end());
            Oversampler lanes;
            {
                const dsp::arch::ScopedKernelSet kernels (eightLanes ? dsp::arch::KernelSet::eightLanes
                                                                     : dsp::arch::KernelSet::fourLanes);
                lanes.prepare (maxBlock);
            }
            ASSERT_TRUE (lanes.state().runsAllStagesAtOnce)
                << "the framework's design should take the kernels written for it";
            std::array<std::unique_ptr<JuceOversampling>, 2> banks { makeReference (maxBlock),
                                                                     makeReference (maxBlock) };
            ASSERT_EQ (lanes.getLatencyInSamples(), banks[0]->getLatencyInSamples());

            juce::AudioBuffer<float> ours (input);
            juce::AudioBuffer<float> theirs (input);
            size_t next = 0;
            for (int start = 0; start < samples;)
            {
                const auto n = std::min (blocking.sizes[next++ % blocking.sizes.size()], samples - start);

                auto* frames = lanes.processUp ({ ours.getReadPointer (0, start), ours.getReadPointer (1, start),
                                                  ours.getReadPointer (2, start), ours.getReadPointer (3, start) },
                                                n);
                for (int bank = 0; bank < 2; ++bank)
                {
                    juce::dsp::AudioBlock<float> block (theirs.getArrayOfWritePointers() + 2 * bank, 2,
                                                        static_cast<size_t> (start), static_cast<size_t> (n));
                    auto up = banks[static_cast<size_t> (bank)]->processSamplesUp (block);
                    for (size_t c = 0; c < 2; ++c)
                        for (int j = 0; j < n * Oversampler::factor; ++j)
                        {
                            auto& frame = frames[4 * j + 2 * bank + static_cast<int> (c)];
                            auto& reference = up.getChannelPointer (c)[j];
                            ASSERT_TRUE (matchesReference (frame, reference))
                                << "up, lane " << 2 * bank + static_cast<int> (c) << " frame " << j
                                << " of the block at " << start << ": " << frame << " instead of " << reference;
                            frame = bend (frame);
                            reference = bend (reference);
                        }
                    banks[static_cast<size_t> (bank)]->processSamplesDown (block);
                }
                lanes.processDown ({ ours.getWritePointer (0, start), ours.getWritePointer (1, start),
                                     ours.getWritePointer (2, start), ours.getWritePointer (3, start) },
                                   n);
                start += n;
            }

            for (int lane = 0; lane < 4; ++lane)
                for (int i = 0; i < samples; ++i)
                    ASSERT_TRUE (matchesReference (ours.getSample (lane, i), theirs.getSample (lane, i)))
                        << "down, lane " << lane << " sample " << i << ": " << ours.getSample (lane, i)
                        << " instead of " << theirs.getSample (lane, i);
        }
}

TEST (Oversampler, ResetStartsAgainFromSilence)
{
    constexpr int samples = 4096;
    const auto input = laneSignals (samples);
    Oversampler lanes;
    lanes.prepare (samples);

    // Holds the oversampler by reference, so each call goes on from the filter states the last one
    // left; only the audio starts afresh from the same input.
    const auto roundTrip = [&]
    {
        juce::AudioBuffer<float> output (input);
        lanes.processUp ({ output.getReadPointer (0), output.getReadPointer (1), output.getReadPointer (2),
                           output.getReadPointer (3) },
                         samples);
        lanes.processDown ({ output.getWritePointer (0), output.getWritePointer (1), output.getWritePointer (2),
                             output.getWritePointer (3) },
                           samples);
        return output;
    };

    const auto first = roundTrip();
    // Same input with no reset in between. It has to differ from the first pass somewhere, or the
    // equality after the reset would prove nothing.
    const auto carriedOn = roundTrip();
    lanes.reset();
    const auto afterReset = roundTrip();

    auto differs = false;
    for (int lane = 0; lane < 4; ++lane)
        for (int i = 0; i < samples; ++i)
        {
            ASSERT_TRUE (sameBits (afterReset.getSample (lane, i), first.getSample (lane, i)));
            differs = differs || ! sameBits (carriedOn.getSample (lane, i), first.getSample (lane, i));
        }
    EXPECT_TRUE (differs) << "the second pass should have started from the first one's filter states";
}
