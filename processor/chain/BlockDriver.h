#pragma once

#include "processor/chain/ChainSettings.h"
#include "processor/chain/SignalChain.h"

#include <juce_audio_basics/juce_audio_basics.h>

// What every plug-in format does around the signal chain, written once: blocks longer than the
// prepared size go through in pieces, and the meters follow each piece. A format's shell snapshots
// its parameters into ChainSettings once per block (processor/host/ParameterBinding.h) and hands
// the block over; the renders of the tests go the same way, so they hear what a host hears.
class BlockDriver
{
public:
    // What the meters show after the last block: the gain reduction (0 while bypassed), and the
    // input and output levels in dBFS with 150 ms ballistics.
    struct Meters
    {
        float gainReductionDb = 0.0f;
        float inputLevelDb = -100.0f;
        float outputLevelDb = -100.0f;
    };

    // Prepares the chain for blocks of up to maxBlockSize samples at these settings and brings
    // the meters to rest. Allocates; not for the audio thread.
    void prepare (double sampleRate, int maxBlockSize, const ChainSettings& first);

    bool isPrepared() const noexcept { return maxBlockSize > 0; }
    int maximumBlockSize() const noexcept { return maxBlockSize; }

    // One block of any length, in place, every piece of it with these settings. Before
    // preparation there is nothing to process with, and the block is silenced.
    void process (juce::AudioBuffer<float>& buffer, const ChainSettings& settings) noexcept;

    const Meters& meters() const noexcept { return meterReadings; }

    const SignalChain& chain() const noexcept { return signalChain; }
    SignalChain& chain() noexcept { return signalChain; }

private:
    void processPiece (juce::AudioBuffer<float>& piece, const ChainSettings& settings) noexcept;
    void updateMeters (const SignalChain::Reading& reading, int numSamples) noexcept;

    SignalChain signalChain;
    float meterCoefficient = 0.0f; // the meters' one-pole per sample, worked out in preparation
    int maxBlockSize = 0;

    float meterPowerIn = 0.0f;
    float meterPowerOut = 0.0f;
    Meters meterReadings;
};
