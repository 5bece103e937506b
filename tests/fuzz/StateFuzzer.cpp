// libFuzzer target: whatever bytes a host hands to setStateInformation, the processor survives,
// every parameter stays finite and inside its range, and a block that is not a state of ours
// changes nothing.
#include "processor/host/PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// Kept for the whole run, as a host keeps its message loop and plug-in instance.
juce::ScopedJuceInitialiser_GUI* framework = nullptr;
TESKDynamicsAudioProcessor* processor = nullptr;

std::vector<float> values()
{
    std::vector<float> result;
    for (auto* parameter : processor->getParameters())
        result.push_back (parameter->getValue());
    return result;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    framework = new juce::ScopedJuceInitialiser_GUI();
    processor = new TESKDynamicsAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return 0;

    const auto before = values();

    processor->setStateInformation (data, static_cast<int> (size));

    for (auto* parameter : processor->getParameters())
    {
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const auto raw = processor->parameters.getRawParameterValue (ranged.getParameterID())->load();
        const auto& range = ranged.getNormalisableRange();
        if (! std::isfinite (raw) || raw < range.start || raw > range.end || ! std::isfinite (parameter->getValue()))
            __builtin_trap();
    }
    // A block the processor took must read as a tree of its own type.
    if (values() != before)
    {
        const auto xml = TESKDynamicsAudioProcessor::readStateXml (data, static_cast<int> (size));
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PARAMS"))
            __builtin_trap();
    }
    return 0;
}
