#include "processor/PluginProcessor.h"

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
    return new juce::GenericAudioProcessorEditor (*this);
}

bool TESKDynamicsAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (input != output)
        return false;

    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

void TESKDynamicsAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numChannels = std::min (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();

    if (numChannels <= 0 || numSamples <= 0)
        return;

    // The buffers are sized for maxBlockSize only; a longer block (or one before preparation)
    // is answered with silence rather than by allocating on the audio thread.
    if (numSamples > maxBlockSize)
    {
        if (!buffer.hasBeenCleared())
            buffer.clear();
        return;
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TESKDynamicsAudioProcessor();
}
