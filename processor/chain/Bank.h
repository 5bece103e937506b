#pragma once

#include "processor/chain/ChainSettings.h"
#include "processor/dsp/LatencyDelay.h"
#include "processor/dsp/LinearSmoother.h"
#include "processor/dsp/StageSpec.h"
#include "processor/stages/CharacterStage.h"
#include "processor/stages/Compressor.h"

#include <juce_audio_basics/juce_audio_basics.h>

// One bank of the compressor, VOICE or PULSE: its knobs with their ramps, its compressor and
// character stages, and the buffers its signal runs through, from the host's input to the bank's
// share of the output, mixed with its latency-aligned dry signal and output-gained.
class Bank
{
public:
    // Everything the bank's knobs say for one block, read once at its start.
    using Settings = BankSettings;
    static constexpr int numBanks = ChainSettings::numBanks;

    struct Spec
    {
        StageSpec stage;
        int latencySamples = 0; // how far the dry signal is delayed to meet the wet one
    };

    explicit Bank (int bankIndex) noexcept;

    // Sizes the buffers and brings every stage and delay to rest, the ramps standing at these
    // settings.
    void prepare (const Spec& spec, const Settings& first);
    // Before the first block only: the ramps stand where prepare would have put them for these.
    void startAt (const Settings& first) noexcept;

    // The ramps head for this block's values; threshold, ratio and times hold for the block.
    void setTargets (const Settings& settings) noexcept;

    // Whether the bank is heard this block. A bank that is heard again restarts its character
    // stage's warmth; its compressor never stopped listening.
    void setActive (bool shouldBeActive) noexcept;
    bool isActive() const noexcept { return active; }

    // Each bank's share of the host's input through its input gain into its dry buffer, and
    // compressed into its wet one. The banks' compressors run side by side.
    static void compress (std::array<Bank, numBanks>& banks, const juce::AudioBuffer<float>& input, int numChannels,
                          int numSamples) noexcept;

    // The character stage's phases around the oversampler that both banks share.
    void beginCharacter (int hostChannels, int numSamples) noexcept;
    void saturate (const OversampledLanes& lanes, int hostChannels, int numSamples) noexcept;
    void endCharacter (int hostChannels, int numSamples) noexcept;

    // The wet signal mixed with the delayed dry one and output-gained, in the wet buffer.
    void mixWithDry (int numChannels, int numSamples) noexcept;

    juce::AudioBuffer<float>& wet() noexcept { return wetBuffer; }
    const juce::AudioBuffer<float>& wet() const noexcept { return wetBuffer; }

    const Compressor& compressor() const noexcept { return compressorStage; }
    const CharacterStage& characterStage() const noexcept { return character; }

    // What the bank holds between blocks beside its stages, read-only, for tests and diagnostics.
    struct State
    {
        const LinearSmoother* inputGain;
        const LinearSmoother* outputGain;
        const LinearSmoother* mix;
        const LatencyDelay* dryDelay;
    };
    State state() const noexcept { return { &inputGainRamp, &outputGainRamp, &mixRamp, &dryDelayLine }; }

private:
    void gainInput (const juce::AudioBuffer<float>& input, int numChannels, int numSamples) noexcept;
    CharacterStage::Block characterBlock (int hostChannels, int numSamples) noexcept;

    const int index;

    LinearSmoother inputGainRamp;
    LinearSmoother outputGainRamp;
    LinearSmoother mixRamp;

    Compressor compressorStage;
    CharacterStage character;

    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> wetBuffer;
    LatencyDelay dryDelayLine;
    bool active = true;
};
