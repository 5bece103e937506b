#pragma once

#include "processor/PluginProcessor.h"

// Read access to the processor's private state for tests.
struct ProcessorProbe
{
    explicit ProcessorProbe (TESKDynamicsAudioProcessor& p) : processor (p) {}

    int maxBlockSize() const { return processor.maxBlockSize; }
    int reportedLatency() const { return processor.reportedLatency; }
    int dryDelayLength() const { return processor.dryDelayLength; }
    float modeFade() const { return processor.modeFade; }
    float bypassFade() const { return processor.bypassFade; }
    const LinearSmoother& inputGain (int bank) const { return smoothers (bank).inputGain; }
    const LinearSmoother& outputGain (int bank) const { return smoothers (bank).outputGain; }
    const LinearSmoother& mix (int bank) const { return smoothers (bank).mix; }
    const LinearSmoother& character (int bank) const { return smoothers (bank).character; }
    const LinearSmoother& listenFade() const { return processor.deEsser.listenFade(); }
    const LinearSmoother& deltaFade() const { return processor.deEsser.deltaFade(); }
    const BandPassCoefficients& resonanceBand (int i) const
    {
        return processor.resonanceSuppressor.bandCoefficients (i);
    }
    const BandPassCoefficients& deessBand (int i) const { return processor.deEsser.bandCoefficients (i); }
    float analysisWindow (int i) const { return processor.deEsser.analysis().window (i); }
    const juce::AudioBuffer<float>& wetBuffer (int bank) const
    {
        return processor.wetBuffers[static_cast<size_t> (bank)];
    }
    juce::AudioBuffer<float>& wetBufferForWriting (int bank)
    {
        return processor.wetBuffers[static_cast<size_t> (bank)];
    }
    const juce::AudioBuffer<float>& dryDelay (int bank) const
    {
        return processor.dryDelays[static_cast<size_t> (bank)];
    }
    const juce::AudioBuffer<float>& bypassDelay() const { return processor.bypassDelay; }
    const juce::AudioBuffer<float>& modeFadeBuffer() const { return processor.modeFadeBuffer; }
    bool oversamplerReady() const { return processor.oversampler.isReady(); }
    const CharacterStage& characterStage (int bank) const
    {
        return processor.characterStages[static_cast<size_t> (bank)];
    }
    const Compressor& compressor (int bank) const { return processor.compressors[static_cast<size_t> (bank)]; }
    const juce::AudioBuffer<float>& characterAmounts (int bank) const
    {
        return processor.characterStages[static_cast<size_t> (bank)].amounts();
    }
    const juce::AudioBuffer<float>& auditionWeights() const { return processor.auditionWeightBuffer; }
    const ResonanceSuppressor& resonanceSuppressor() const { return processor.resonanceSuppressor; }
    const DeEsser& deEsser() const { return processor.deEsser; }
    bool bankActive (int bank) const { return processor.bankActive[static_cast<size_t> (bank)]; }
    // One block's road with the switches it read at its start, as a host's write lands mid-block.
    TESKDynamicsAudioProcessor::BlockSwitches readSwitches() const { return processor.readSwitches(); }
    void processPiece (juce::AudioBuffer<float>& buffer, const TESKDynamicsAudioProcessor::BlockSwitches& switches)
    {
        processor.processPiece (buffer, switches);
    }

private:
    const TESKDynamicsAudioProcessor::BankSmoothers& smoothers (int bank) const
    {
        return processor.bankSmoothers[static_cast<size_t> (bank)];
    }

    TESKDynamicsAudioProcessor& processor;
};
