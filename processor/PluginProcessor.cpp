#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"

TESKDynamicsAudioProcessor::TESKDynamicsAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", makeLayout())
{
    cacheParameterCells();
}

const juce::String TESKDynamicsAudioProcessor::getName() const
{
    return "TESK Dynamics";
}

juce::AudioProcessorEditor* TESKDynamicsAudioProcessor::createEditor()
{
    return new TESKDynamicsAudioProcessorEditor (*this);
}

bool TESKDynamicsAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (input != output)
        return false;

    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TESKDynamicsAudioProcessor();
}
