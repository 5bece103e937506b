/*
 * Turns the parameter table into the layout that the processor's value tree state is built from:
 * each bank's own rows in table order, then the bypass switch, then the mode choice.
 */
#include "processor/host/PluginProcessor.h"

juce::AudioProcessorValueTreeState::ParameterLayout TESKDynamicsAudioProcessor::makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int bank = 0; bank < ParameterIds::numBanks; ++bank)
    {
        const juce::String prefix = ParameterIds::bankPrefixes[static_cast<size_t> (bank)];

        // The order of these calls is the host's order. VOICE has a default in all 19 rows and
        // PULSE in 9, which with the two globals makes 30 parameters. inBank also guards the
        // dereference of the optional default below.
        for (const auto& entry : ParameterTable::bankEntries)
            if (entry.inBank (bank))
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    juce::ParameterID { prefix + entry.baseId, 1 }, entry.name,
                    juce::NormalisableRange<float> { entry.minimum, entry.maximum, entry.step, 1.0f },
                    *entry.defaults[static_cast<size_t> (bank)]));
    }

    const auto& bypass = ParameterTable::bypass;
    layout.add (
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID { bypass.id, 1 }, bypass.name, bypass.defaultOn));

    const auto& mode = ParameterTable::mode;
    juce::StringArray choices;
    for (const auto* choice : mode.choices)
        choices.add (choice);
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { mode.id, 1 }, mode.name, choices,
                                                              mode.defaultIndex));

    return layout;
}
