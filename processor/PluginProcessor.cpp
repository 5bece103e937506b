/*
 * Presents the plug-in to its host: its buses, its parameter tree, the names and the bypass
 * parameter it shows, and the factories for the processor and its editor. The wrapper type decides
 * some of the answers, so VST3, AU and LV2 hosts can be told different things by the same code.
 */
#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"

TESKDynamicsAudioProcessor::TESKDynamicsAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", makeLayout())
{
    // Runs in the constructor's body, when the initialiser list has already built the parameter
    // tree.
    cacheParameterCells();
}

const juce::String TESKDynamicsAudioProcessor::getName() const
{
    return "TESK Dynamics";
}

juce::AudioProcessorParameter* TESKDynamicsAudioProcessor::getBypassParameter() const
{
    const auto hostBypassesThroughIt = wrapperType == wrapperType_VST3 || wrapperType == wrapperType_AudioUnit
                                       || wrapperType == wrapperType_AudioUnitv3;
    return hostBypassesThroughIt ? parameters.getParameter (ParameterIds::globalBypass) : nullptr;
}

const juce::String TESKDynamicsAudioProcessor::getProgramName (int index)
{
    // VST3 and LV2 hosts list the single program as the factory preset menu, where a blank
    // entry looks broken; other hosts keep the empty name they have always been given.
    const auto listedAsPreset = wrapperType == wrapperType_VST3 || wrapperType == wrapperType_LV2;
    return listedAsPreset && index == 0 ? juce::String ("Default") : juce::String();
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

    // With both main buses disabled the sets are equal but empty, so the test above passes and
    // this one turns the layout down.
    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TESKDynamicsAudioProcessor();
}
