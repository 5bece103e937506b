/*
 * Builds the plug-in's parameter layout and later fetches direct pointers to the parameters' live
 * values. makeLayout registers a set of parameters per bank under prefixed identifiers, followed
 * by the global bypass and mode. cacheParameterCells and currentValue look the same identifiers up
 * in the finished parameter tree, so a parameter added, renamed or removed in the layout needs the
 * matching change in the lookups and in ParameterIds.
 */
#include "processor/PluginProcessor.h"

namespace
{
// Defaults that differ between the banks sit side by side; everything else is shared.
struct BankDefaults
{
    float threshold;
    float ratio;
    float attack;
    float release;
};

constexpr BankDefaults voiceDefaults { -18.0f, 3.0f, 15.0f, 180.0f };
constexpr BankDefaults pulseDefaults { -14.0f, 6.0f, 8.0f, 110.0f };
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout TESKDynamicsAudioProcessor::makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    namespace base = ParameterIds::base;

    for (const juce::String prefix : ParameterIds::bankPrefixes)
    {
        // Selects both the bank's defaults and, further down, whether the VOICE-only controls are
        // registered.
        const auto isVoice = prefix.startsWith ("voice");
        const auto& defaults = isVoice ? voiceDefaults : pulseDefaults;

        const auto add =
            [&] (const char* baseId, const char* name, float minimum, float maximum, float defaultValue, float step)
        {
            // The 1 beside the identifier is JUCE's version hint, and the 1.0f after the step is
            // the skew, which keeps the range linear. Values snap to steps counted from the
            // minimum: a focus of 6504 Hz becomes 6500.
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                juce::ParameterID { prefix + baseId, 1 }, name,
                juce::NormalisableRange<float> { minimum, maximum, step, 1.0f }, defaultValue));
        };

        add (base::input, "Input dB", -24.0f, 24.0f, 0.0f, 0.1f);
        add (base::threshold, "Threshold", -60.0f, 0.0f, defaults.threshold, 0.1f);
        add (base::ratio, "Ratio", 1.0f, 20.0f, defaults.ratio, 0.1f);
        add (base::attack, "Attack ms", 0.1f, 100.0f, defaults.attack, 0.1f);
        add (base::release, "Release ms", 10.0f, 2000.0f, defaults.release, 1.0f);
        add (base::character, "Character", 0.0f, 100.0f, 0.0f, 1.0f);

        if (isVoice)
        {
            add (base::resonance, "Resonance", 0.0f, 100.0f, 0.0f, 1.0f);
            add (base::deess, "De-Ess", 0.0f, 100.0f, 0.0f, 1.0f);
            add (base::deessSensitivity, "De-Ess Sensitivity", 0.0f, 100.0f, 50.0f, 1.0f);
            add (base::deessFocus, "De-Ess Frequency Focus Hz", 850.0f, 12000.0f, 6500.0f, 10.0f);
            add (base::deessSharpness, "De-Ess Sharpness", 0.0f, 100.0f, 55.0f, 1.0f);
            add (base::deessAttack, "De-Ess Attack ms", 0.2f, 20.0f, 2.0f, 0.1f);
            add (base::deessRelease, "De-Ess Release ms", 15.0f, 250.0f, 65.0f, 1.0f);
            add (base::deessMax, "De-Ess Maximum Reduction dB", 0.0f, 18.0f, 12.0f, 0.1f);
            // Listen and delta are float parameters, but a range of 0 to 1 with a step of 1 leaves
            // them just two values, off and on.
            add (base::deessListen, "De-Ess Listen", 0.0f, 1.0f, 0.0f, 1.0f);
            add (base::deessDelta, "De-Ess Delta", 0.0f, 1.0f, 0.0f, 1.0f);
        }

        add (base::transient, "Transient", -100.0f, 100.0f, -100.0f, 1.0f);
        add (base::mix, "Mix", 0.0f, 100.0f, 100.0f, 1.0f);
        add (base::output, "Output dB", -24.0f, 24.0f, 0.0f, 0.1f);
    }

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParameterIds::globalBypass, 1 },
                                                            "Bypass", false));
    // The stored value is the index into this list, so its order must agree with voiceBank = 0 and
    // pulseBank = 1; the default 0 is VOICE.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::mode, 1 }, "Mode",
                                                              juce::StringArray { "VOICE", "PULSE" }, 0));

    return layout;
}

// Looks each identifier up by string once, so that later reads need only an atomic load through
// the kept pointer. JUCE returns null for an unknown identifier, so the layout must already hold
// them all, and the pointers are good only as long as the parameter tree lives.
void TESKDynamicsAudioProcessor::cacheParameterCells()
{
    namespace base = ParameterIds::base;

    for (int bank = 0; bank < numBanks; ++bank)
    {
        const juce::String prefix = ParameterIds::bankPrefixes[static_cast<size_t> (bank)];
        const auto cell = [&] (const char* baseId) { return parameters.getRawParameterValue (prefix + baseId); };

        auto& cells = bankParams[static_cast<size_t> (bank)];
        cells.input = cell (base::input);
        cells.threshold = cell (base::threshold);
        cells.ratio = cell (base::ratio);
        cells.attack = cell (base::attack);
        cells.release = cell (base::release);
        cells.character = cell (base::character);
        cells.transient = cell (base::transient);
        cells.mix = cell (base::mix);
        cells.output = cell (base::output);
    }

    // Mode and bypass are read as floats too: the choice index, and 0 or 1.
    modeParam = parameters.getRawParameterValue (ParameterIds::mode);
    bypassParam = parameters.getRawParameterValue (ParameterIds::globalBypass);
    resonanceParam = parameters.getRawParameterValue (ParameterIds::voiceResonance);
    deessParam = parameters.getRawParameterValue (ParameterIds::voiceDeess);
    deessSensitivityParam = parameters.getRawParameterValue (ParameterIds::voiceDeessSensitivity);
    deessFocusParam = parameters.getRawParameterValue (ParameterIds::voiceDeessFocus);
    deessSharpnessParam = parameters.getRawParameterValue (ParameterIds::voiceDeessSharpness);
    deessAttackParam = parameters.getRawParameterValue (ParameterIds::voiceDeessAttack);
    deessReleaseParam = parameters.getRawParameterValue (ParameterIds::voiceDeessRelease);
    deessMaxParam = parameters.getRawParameterValue (ParameterIds::voiceDeessMax);
    deessListenParam = parameters.getRawParameterValue (ParameterIds::voiceDeessListen);
    deessDeltaParam = parameters.getRawParameterValue (ParameterIds::voiceDeessDelta);
}

// Returns the value in the parameter's own units, such as -18 for a threshold, not the normalised
// 0.7. The identifier must exist in the layout, because the pointer is dereferenced at once, and
// the string lookup is repeated on every call.
float TESKDynamicsAudioProcessor::currentValue (const char* parameterId) const
{
    return parameters.getRawParameterValue (parameterId)->load();
}
