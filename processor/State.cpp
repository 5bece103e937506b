#include "processor/PluginProcessor.h"

#include <set>

void TESKDynamicsAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();

    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void TESKDynamicsAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // Only a tree of our own type is taken; anything else leaves every parameter as it is.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    auto newState = juce::ValueTree::fromXml (*xml);
    keepUnnamedParameters (newState);
    parameters.replaceState (newState);
}

void TESKDynamicsAudioProcessor::keepUnnamedParameters (juce::ValueTree& newState) const
{
    // JUCE 7 re-links a parameter that the loaded tree does not name to a fresh element
    // without a value, which resets it to its default. A state from a build with fewer
    // parameters must leave those parameters alone, so they get their current value here,
    // appended in ascending identifier order as the framework would append them.
    static const juce::Identifier idProperty { "id" };
    static const juce::Identifier valueProperty { "value" };

    std::set<juce::String> named;
    for (const auto& child : newState)
        named.insert (child.getProperty (idProperty).toString());

    std::set<juce::String> unnamed;
    for (const auto* parameter : getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            if (named.count (ranged->getParameterID()) == 0)
                unnamed.insert (ranged->getParameterID());

    for (const auto& id : unnamed)
    {
        juce::ValueTree element { "PARAM" };
        element.setProperty (idProperty, id, nullptr);
        element.setProperty (valueProperty, parameters.getRawParameterValue (id)->load(), nullptr);
        newState.appendChild (element, nullptr);
    }
}
