#include "AllocationCounter.h"
#include "TestSignals.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

using namespace testing_signals;

namespace
{
// A programme that keeps every stage busy and also falls silent, so decaying tails are seen:
// speech, drums, a sibilant-band tone and noise at changing levels, then silence.
juce::AudioBuffer<float> programme (double sampleRate)
{
    const auto seconds = 6;
    const auto length = static_cast<int> (sampleRate * seconds);
    auto drums = drumHits (2, length, sampleRate, static_cast<int> (sampleRate * 0.37), 0.9f);
    const auto hiss = noise (2, length, 0.6f, 9);
    const auto tone = sine (2, length, sampleRate, 6500.0, 0.3f);
    const auto voice = speech();

    juce::AudioBuffer<float> result (2, length);
    for (int i = 0; i < length; ++i)
    {
        const auto section = i * 6 / length; // one second each
        for (int c = 0; c < 2; ++c)
        {
            // The recording is 48 kHz; read at other rates it is only pitched, which is fine here.
            const auto spoken = voice.getSample (0, i % voice.getNumSamples());
            float value = 0.0f;
            switch (section)
            {
                case 0:
                    value = spoken;
                    break;
                case 1:
                    value = drums.getSample (c, i);
                    break;
                case 2:
                    value = 0.5f * spoken + tone.getSample (c, i);
                    break;
                case 3:
                    value = hiss.getSample (c, i) * static_cast<float> (i % 4800) / 4800.0f;
                    break;
                case 4:
                    value = 1.0f * drums.getSample (c, i) + 0.7f * hiss.getSample (c, i);
                    break;
                default:
                    value = 0.0f;
                    break;
            }
            result.setSample (c, i, value);
        }
    }
    return result;
}

struct RateShare
{
    double sampleRate;
    int maxBlock;
};

double soakMinutes()
{
    if (const auto* text = std::getenv ("TESK_SOAK_MINUTES"))
        if (const auto minutes = std::atof (text); minutes > 0.0)
            return minutes;
    return 20.0;
}
} // namespace

// Twenty minutes of 48 kHz audio in total (TESK_SOAK_MINUTES shortens it for the slow sanitizer
// build), split evenly across six sample rates, with every parameter (the switches too)
// automated at random block boundaries and random block sizes.
TEST (AutomationSoak, RandomAutomationAtEveryRateStaysFiniteBoundedAndAllocationFree)
{
    const auto minutes = soakMinutes();
    const double totalFrames48k = minutes * 60.0 * 48000.0;
    const RateShare rates[] = { { 22050.0, 256 }, { 44100.0, 512 },  { 48000.0, 1024 },
                                { 88200.0, 480 }, { 96000.0, 2048 }, { 192000.0, 4096 } };
    const auto framesPerRate = static_cast<juce::int64> (totalFrames48k / std::size (rates));

    // The loudest the input gets is about 1.7 (drums plus noise), and the largest gain the
    // plug-in can apply is +24 dB of input and +24 dB of output (x 251): anything past 500 in
    // absolute value would be a fault, not a setting.
    constexpr float bound = 500.0f;

    juce::Random random (424242);
    juce::MidiBuffer midi;
    juce::int64 framesRendered = 0;
    long allocations = 0;
    long automationEvents = 0;

    for (const auto& [sampleRate, maxBlock] : rates)
    {
        SCOPED_TRACE (sampleRate);
        TESKDynamicsAudioProcessor processor;
        prepareQuietly (processor, sampleRate, maxBlock);
        const auto& parameters = processor.getParameters();

        const auto input = programme (sampleRate);
        juce::AudioBuffer<float> block (2, maxBlock);
        int position = 0;

        for (juce::int64 frames = 0; frames < framesPerRate;)
        {
            // One block in four moves one to three parameters anywhere in their range.
            if (random.nextInt (4) == 0)
                for (int n = 1 + random.nextInt (3); n > 0; --n)
                {
                    parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
                    ++automationEvents;
                }

            const auto size = 1 + random.nextInt (maxBlock);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < size; ++i)
                    block.setSample (c, i, input.getSample (c, (position + i) % input.getNumSamples()));
            position = (position + size) % input.getNumSamples();

            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, size);
            {
                AllocationCounter counter;
                processor.processBlock (view, midi);
                allocations += counter.count();
            }

            for (int c = 0; c < 2; ++c)
            {
                const auto* samples = view.getReadPointer (c);
                for (int i = 0; i < size; ++i)
                {
                    const auto x = samples[i];
                    const auto magnitude = std::abs (x);
                    if (! std::isfinite (x) || magnitude > bound || (x != 0.0f && magnitude < FLT_MIN))
                        FAIL() << "sample " << x << " at frame " << frames + i << ", channel " << c;
                }
            }
            frames += size;
        }
        framesRendered += framesPerRate;
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_GE (static_cast<double> (framesRendered), totalFrames48k - std::size (rates));
    EXPECT_GT (automationEvents, static_cast<long> (500 * minutes));
}
