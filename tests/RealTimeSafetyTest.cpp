/*
 * Proves that processBlock allocates no memory while it runs. An AllocationCounter is created
 * right before each call and read right after, so setup, parameter changes and copying of input
 * stay out of the count. The first test checks that the counter works at all, since a counter
 * stuck at zero would let the others pass.
 */
#include "AllocationCounter.h"
#include "ProcessorProbe.h"
#include "TestSignals.h"

#include <algorithm>

using namespace testing_signals;

TEST (RealTimeSafety, TheCounterSeesAllocations)
{
    AllocationCounter counter;
    // Two allocations at least: the vector object itself and its storage for 1000 floats. The
    // check allows more because some standard libraries allocate extra in debug builds.
    auto* vector = new std::vector<float> (1000);
    delete vector;
    EXPECT_GE (counter.count(), 2);
}

TEST (RealTimeSafety, ProcessBlockNeverAllocates)
{
    constexpr int maxBlock = 512;
    TESKDynamicsAudioProcessor processor;
    // Preparation may allocate freely, so it is finished before the first counter exists.
    prepareQuietly (processor, 48000.0, maxBlock);

    const auto input = drumHits (2, 48000, 48000.0, 4000, 0.9f);
    // Room for blocks up to three times the prepared size, which a host may send.
    juce::AudioBuffer<float> block (2, 3 * maxBlock);
    juce::MidiBuffer midi;
    juce::Random random (3);

    // Settings change between blocks as automation would, covering every stage and fade.
    const std::vector<std::pair<const char*, float>> automation = {
        { "voice_character", 100.0f },
        { "pulse_character", 60.0f },
        { "mode", 1.0f },
        { "global_bypass", 1.0f },
        { "voice_transient", 100.0f },
        { "voice_resonance", 80.0f },
        { "voice_deess", 100.0f },
        { "voice_deess_listen", 1.0f },
        { "voice_deess_delta", 1.0f },
        { "mode", 0.0f },
        { "global_bypass", 0.0f },
        { "voice_mix", 30.0f },
        { "voice_input", 12.0f },
        { "pulse_output", -12.0f },
        { "voice_deess_listen", 0.0f },
        { "voice_deess_delta", 0.0f },
        { "voice_character", 0.0f },
        { "mode", 1.0f },
    };

    long allocations = 0;
    for (int round = 0; round < 200; ++round)
    {
        const auto& [id, value] = automation[static_cast<size_t> (round) % automation.size()];
        if (round % 4 == 0)
            setParameter (processor, id, value);

        // Every seventh round goes beyond the prepared size, from 513 to 1536 samples; otherwise
        // every third uses exactly 512, and the rest anything from 1 to 512. The upper bound
        // equals the room in the block.
        const auto size = round % 7 == 0   ? maxBlock + 1 + random.nextInt (2 * maxBlock)
                          : round % 3 == 0 ? maxBlock
                                           : 1 + random.nextInt (maxBlock);
        // Every fifth round offers one channel, to exercise the mono path on a processor prepared
        // for two.
        const auto channels = round % 5 == 0 ? 1 : 2;
        // Moves the starting point around the input; the modulus keeps a full 1536-sample copy
        // inside it.
        const auto offset = (round * 997) % (input.getNumSamples() - 3 * maxBlock);
        // Processing overwrites the block in place, so it is filled again each round.
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, offset, 3 * maxBlock);

        // Refers to the block's memory without copying samples, and gives the call just the chosen
        // channels and length.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, size);
        AllocationCounter counter;
        processor.processBlock (view, midi);
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0);
}

TEST (RealTimeSafety, DeEsserAuditionAndSpectralAnalysisNeverAllocate)
{
    constexpr int maxBlock = 256;
    TESKDynamicsAudioProcessor processor;
    setParameter (processor, "voice_deess", 100.0f);
    setParameter (processor, "voice_resonance", 100.0f);
    setParameter (processor, "voice_deess_listen", 1.0f);
    prepareQuietly (processor, 48000.0, maxBlock);
    // LISTEN crossfades to DELTA during the first blocks, then both stay on.
    setParameter (processor, "voice_deess_delta", 1.0f);

    const ProcessorProbe probe (processor);
    const auto* spectrum = probe.deEsser().analysis().spectrum();
    // A snapshot from before any audio, compared at the end to show that the analysis wrote
    // something.
    const std::vector<float> spectrumBefore (spectrum, spectrum + 2 * DeEsserAnalysis::fftSize);

    const auto voice = speech();
    // Without at least one whole block the loop would not run and the zero count would mean
    // nothing.
    ASSERT_GT (voice.getNumSamples(), maxBlock);
    juce::AudioBuffer<float> block (2, maxBlock);
    juce::MidiBuffer midi;

    long allocations = 0;
    for (int start = 0; start + maxBlock <= voice.getNumSamples(); start += maxBlock)
    {
        // Channel 0 of the speech feeds both channels.
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, voice, 0, start, maxBlock);

        AllocationCounter counter;
        processor.processBlock (block, midi);
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0);
    // Guards the count above: an analysis that was skipped would also allocate nothing.
    EXPECT_FALSE (std::equal (spectrumBefore.begin(), spectrumBefore.end(), spectrum))
        << "the spectral analysis should have run";
}
