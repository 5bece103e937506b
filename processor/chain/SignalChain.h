#pragma once

#include "processor/chain/Bank.h"
#include "processor/chain/ChainSettings.h"
#include "processor/chain/OutputStage.h"
#include "processor/chain/VoiceTail.h"
#include "processor/dsp/Oversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The whole signal chain of the plug-in: both banks, the VOICE tail and the output stage, and
// the road one block takes through them. It knows nothing of a host's parameters: every block
// brings its settings (ChainSettings.h), which processor/host/ParameterBinding.h makes from the
// parameters' values.
class SignalChain
{
public:
    using Settings = ChainSettings;
    static constexpr int numBanks = Settings::numBanks;

    SignalChain() noexcept;

    // Sizes every buffer for blocks of up to maxBlockSize samples and brings everything to rest
    // at these settings. Allocates; not for the audio thread.
    void prepare (double sampleRate, int maxBlockSize, const Settings& first);

    // Before the first block only: the crossfades start at these settings' mode and bypass, as if
    // prepared with them. Allocates nothing.
    void startAt (const Settings& first) noexcept
    {
        for (size_t b = 0; b < numBanks; ++b)
            banks[b].startAt (first.banks[b]);
        voice.startAt (first.voice);
        output.startAt (first.mode, first.bypassed);
    }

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

    // The road of one block of at most the prepared size, in order, in place, with the flush of
    // denormals on for its length.
    Reading process (juce::AudioBuffer<float>& buffer, const Settings& settings) noexcept;

    const Bank& bank (int index) const noexcept { return banks[static_cast<size_t> (index)]; }
    Bank& bank (int index) noexcept { return banks[static_cast<size_t> (index)]; }
    const VoiceTail& voiceTail() const noexcept { return voice; }
    const OutputStage& outputStage() const noexcept { return output; }
    const Oversampler& sharedOversampler() const noexcept { return oversampler; }

private:
    // Whether each bank is heard this block; tells whether the VOICE chain runs.
    bool updateBankActivity (const Settings& settings) noexcept;
    void runCharacter (int hostChannels, int numSamples) noexcept;

    std::array<Bank, numBanks> banks;
    VoiceTail voice;
    OutputStage output;

    // One 8x oversampler carries both banks' two channels side by side.
    Oversampler oversampler;
    int latency = 0;
};
