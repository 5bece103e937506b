#pragma once

#include "processor/chain/Bank.h"
#include "processor/chain/OutputStage.h"
#include "processor/chain/VoiceTail.h"
#include "processor/dsp/Oversampler.h"
#include "processor/host/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The whole signal chain of the plug-in: both banks, the VOICE tail and the output stage, and
// the road one block takes through them.
class SignalChain
{
public:
    static constexpr int numBanks = ParameterTable::numBanks;

    explicit SignalChain (juce::AudioProcessorValueTreeState& parameters);

    // The switches a block follows, read once at its start: a host may write them while the
    // block is under way, and every step of one block must act on the same reading.
    struct Switches
    {
        float mode = 0.0f;
        bool listen = false;
        bool delta = false;
        bool bypassed = false; // by the Bypass parameter or through the host's own bypass
    };
    Switches readSwitches (bool hostBypassed) const noexcept;

    // Sizes every buffer for blocks of up to maxBlockSize samples and brings everything to rest
    // at the parameters' current values.
    void prepare (double sampleRate, int maxBlockSize);

    // The exact latency of the wet path, which the dry and bypass paths are delayed to meet.
    double exactLatency() const noexcept { return static_cast<double> (oversampler.getLatencyInSamples()); }
    int latencySamples() const noexcept { return latency; }

    // What the meters are fed from one block.
    struct Reading
    {
        double inputEnergy = 0.0;
        double outputEnergy = 0.0;
        float gainReductionDb = 0.0f;
        int numChannels = 0;
    };

    // The road of one block of at most the prepared size, in order, in place.
    Reading process (juce::AudioBuffer<float>& buffer, const Switches& switches) noexcept;

    const Bank& bank (int index) const noexcept { return banks[static_cast<size_t> (index)]; }
    Bank& bank (int index) noexcept { return banks[static_cast<size_t> (index)]; }
    const VoiceTail& voiceTail() const noexcept { return voice; }
    const OutputStage& outputStage() const noexcept { return output; }
    const Oversampler& sharedOversampler() const noexcept { return oversampler; }

private:
    // Whether each bank is heard this block; tells whether the VOICE chain runs.
    bool updateBankActivity (const Switches& switches) noexcept;
    void runCharacter (int hostChannels, int numSamples) noexcept;

    std::atomic<float>* modeCell = nullptr;
    std::atomic<float>* bypassCell = nullptr;

    std::array<Bank, numBanks> banks;
    VoiceTail voice;
    OutputStage output;

    // One 8x oversampler carries both banks' two channels side by side.
    Oversampler oversampler;
    int latency = 0;
};
