#include "processor/host/PluginProcessor.h"
#include "processor/host/StateCodec.h"

#include <cmath>
#include <set>

void TESKDynamicsAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();

    if (const auto xml = parameters.copyState().createXml())
        StateCodec::writeBinary (*xml, destData);
}

std::unique_ptr<juce::XmlElement> TESKDynamicsAudioProcessor::readStateXml (const void* data, int sizeInBytes)
{
    return StateCodec::readXml (data, sizeInBytes);
}

void TESKDynamicsAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);

    // Only a tree of our own type is taken; anything else leaves every parameter as it is.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    // The tree's type is what the next save writes as the root, so a root spelt in another
    // case is taken under the canonical name rather than kept for ever.
    xml->setTagName (parameters.state.getType().toString());
    auto newState = juce::ValueTree::fromXml (*xml);
    makeValuesReadable (newState);
    keepUnnamedParameters (newState);
    parameters.replaceState (newState);
}

void TESKDynamicsAudioProcessor::makeValuesReadable (juce::ValueTree& newState)
{
    // Each value is read as a number here and by the framework when it takes the tree, so its
    // exponent is bounded first. The framework reads "nan" as a number and would pass it through
    // range limiting and step snapping unchanged, leaving the parameter not a number. Such an
    // entry has no usable value, so it is treated as an entry without one: the parameter takes
    // its default. Infinities need nothing: they are limited to the range like any value outside it.
    static const juce::Identifier valueProperty { "value" };

    for (auto child : newState)
    {
        if (! child.hasProperty (valueProperty))
            continue;

        if (const auto& value = child.getProperty (valueProperty); value.isString())
            if (const auto bounded = StateCodec::withBoundedExponents (value.toString()); bounded != value.toString())
                child.setProperty (valueProperty, bounded, nullptr);

        if (std::isnan (static_cast<double> (child.getProperty (valueProperty))))
            child.removeProperty (valueProperty, nullptr);
    }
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
        element.setProperty (valueProperty, static_cast<double> (parameters.getRawParameterValue (id)->load()),
                             nullptr);
        newState.appendChild (element, nullptr);
    }
}
