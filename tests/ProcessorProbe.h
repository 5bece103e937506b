#pragma once

#include "ChainProbe.h"
#include "processor/host/PluginProcessor.h"

// Read access for tests to the processor's chain, and to what its shell reads at a block's start.
struct ProcessorProbe : ChainProbe
{
    explicit ProcessorProbe (TESKDynamicsAudioProcessor& p) : ChainProbe (p.driver), processor (p) {}

    // One block's road with the settings it read at its start, as a host's write lands mid-block.
    ChainSettings readSettings() const
    {
        return ParameterBinding::chainSettings (processor.readValues(), processor.hostBypassed);
    }
    void processWith (juce::AudioBuffer<float>& buffer, const ChainSettings& settings)
    {
        processor.driver.process (buffer, settings);
    }

private:
    TESKDynamicsAudioProcessor& processor;
};
