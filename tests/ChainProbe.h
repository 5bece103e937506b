/*
 * Holds a reference to one block driver and walks down from it on every call, to the chain and
 * then to a bank, the output stage or the voice tail. Nothing is cached, so a single probe can be
 * kept while the rig is prepared again or processes blocks. The rig or driver must outlive the
 * probe.
 */
#pragma once

#include "CoreRig.h"

// Read access for tests to the state of the chain that a block driver runs, through the stages'
// own state dumps and read-outs.
struct ChainProbe
{
    explicit ChainProbe (const BlockDriver& d) : driver (d) {}
    explicit ChainProbe (const CoreRig& rig) : driver (rig.blockDriver()) {}

    int maxBlockSize() const { return driver.maximumBlockSize(); }
    int reportedLatency() const { return chain().latencySamples(); }
    // One more than the delay itself: a delay of 6 samples gives a length of 7.
    int dryDelayLength() const { return bank (0).state().dryDelay->delaySamples() + 1; }
    float modeFade() const { return output().modeFade(); }
    float bypassFade() const { return output().state().bypassFade; }
    // Index 0 is the VOICE bank and 1 the PULSE bank, here and in the other getters that take b.
    const LinearSmoother& inputGain (int b) const { return *bank (b).state().inputGain; }
    const LinearSmoother& outputGain (int b) const { return *bank (b).state().outputGain; }
    const LinearSmoother& mix (int b) const { return *bank (b).state().mix; }
    const LinearSmoother& character (int b) const { return *bank (b).characterStage().state().amountRamp; }
    // Returned by value, so the caller keeps a snapshot that later blocks do not advance; call
    // again after a block for the new position.
    LinearSmoother listenFade() const { return deEsser().state().listenFade; }
    LinearSmoother deltaFade() const { return deEsser().state().deltaFade; }
    BandPassCoefficients resonanceBand (int i) const
    {
        // The index must name an existing band, since a negative one would turn into a huge value
        // in the cast.
        return resonanceSuppressor().state().coefficients[static_cast<size_t> (i)];
    }
    BandPassCoefficients deessBand (int i) const { return deEsser().state().coefficients[static_cast<size_t> (i)]; }
    float analysisWindow (int i) const { return deEsser().analysis().window (i); }
    // After a block, a bank's wet buffer holds its share of the output: mixed and output-gained.
    const juce::AudioBuffer<float>& wetBuffer (int b) const { return bank (b).wet(); }
    const LatencyDelay& dryDelay (int b) const { return *bank (b).state().dryDelay; }
    const LatencyDelay& bypassDelay() const { return *output().state().bypassDelay; }
    const juce::AudioBuffer<float>& modeFadeBuffer() const { return *output().state().modeFades; }
    bool oversamplerReady() const { return chain().sharedOversampler().isReady(); }
    const CharacterStage& characterStage (int b) const { return bank (b).characterStage(); }
    const Compressor& compressor (int b) const { return bank (b).compressor(); }
    // Holds one amount per base-rate sample, although the ramp itself advances in oversampled
    // steps.
    const juce::AudioBuffer<float>& characterAmounts (int b) const { return *characterStage (b).state().amounts; }
    const juce::AudioBuffer<float>& auditionWeights() const { return chain().voiceTail().auditionWeights(); }
    const ResonanceSuppressor& resonanceSuppressor() const { return chain().voiceTail().resonanceSuppressor(); }
    const DeEsser& deEsser() const { return chain().voiceTail().deEsserStage(); }
    bool bankActive (int b) const { return bank (b).isActive(); }

private:
    // The getters reach the chain through this const access, so reading through a probe cannot set
    // a parameter or advance the audio.
    const SignalChain& chain() const { return driver.chain(); }
    const Bank& bank (int b) const { return chain().bank (b); }
    const OutputStage& output() const { return chain().outputStage(); }

    const BlockDriver& driver;
};
