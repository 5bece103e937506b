/*
 * Pins down the parameters that the processor publishes to its host and checks that ParameterTable
 * and ParameterBinding describe the same ones. googletest builds a new fixture, and so a new
 * processor, for each test, which means a value written by one test cannot reach the next. The
 * first tests walk the host list by index, while most of the others look parameters up by
 * identifier. Tests that write do so through the host's normalised 0 to 1 interface and read back
 * the raw value in the parameter's own units.
 */
#include "processor/host/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct ParameterRow
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    // The interval of the range: legal values lie a whole number of steps above the minimum, not
    // above zero.
    float step;
    // In the parameter's own units; NormalisedDefaults checks the 0 to 1 form.
    float defaultValue;
};

// The host-visible vocabulary in host order: saved projects and automation depend on it.
const ParameterRow expectedParameters[] = {
    { "voice_input", "Input dB", -24, 24, 0.1f, 0 },
    { "voice_threshold", "Threshold", -60, 0, 0.1f, -18 },
    { "voice_ratio", "Ratio", 1, 20, 0.1f, 3 },
    { "voice_attack", "Attack ms", 0.1f, 100, 0.1f, 15 },
    { "voice_release", "Release ms", 10, 2000, 1, 180 },
    { "voice_character", "Character", 0, 100, 1, 0 },
    { "voice_resonance", "Resonance", 0, 100, 1, 0 },
    { "voice_deess", "De-Ess", 0, 100, 1, 0 },
    { "voice_deess_sensitivity", "De-Ess Sensitivity", 0, 100, 1, 50 },
    { "voice_deess_focus", "De-Ess Frequency Focus Hz", 850, 12000, 10, 6500 },
    { "voice_deess_sharpness", "De-Ess Sharpness", 0, 100, 1, 55 },
    { "voice_deess_attack", "De-Ess Attack ms", 0.2f, 20, 0.1f, 2 },
    { "voice_deess_release", "De-Ess Release ms", 15, 250, 1, 65 },
    { "voice_deess_max", "De-Ess Maximum Reduction dB", 0, 18, 0.1f, 12 },
    { "voice_deess_listen", "De-Ess Listen", 0, 1, 1, 0 },
    { "voice_deess_delta", "De-Ess Delta", 0, 1, 1, 0 },
    { "voice_transient", "Transient", -100, 100, 1, -100 },
    { "voice_mix", "Mix", 0, 100, 1, 100 },
    { "voice_output", "Output dB", -24, 24, 0.1f, 0 },
    { "pulse_input", "Input dB", -24, 24, 0.1f, 0 },
    { "pulse_threshold", "Threshold", -60, 0, 0.1f, -14 },
    { "pulse_ratio", "Ratio", 1, 20, 0.1f, 6 },
    { "pulse_attack", "Attack ms", 0.1f, 100, 0.1f, 8 },
    { "pulse_release", "Release ms", 10, 2000, 1, 110 },
    { "pulse_character", "Character", 0, 100, 1, 0 },
    { "pulse_transient", "Transient", -100, 100, 1, -100 },
    { "pulse_mix", "Mix", 0, 100, 1, 100 },
    { "pulse_output", "Output dB", -24, 24, 0.1f, 0 },
};

class ParameterSet : public testing::Test
{
protected:
    // Hands out the processor's own parameter, not a copy, so a write through the reference shows
    // up in getRawParameterValue. An identifier that is not found is recorded as a failure under
    // its name.
    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    TESKDynamicsAudioProcessor processor;
};
} // namespace

TEST_F (ParameterSet, BankParametersHaveTheirHostOrderRangesStepsAndDefaults)
{
    const auto& hostParameters = processor.getParameters();
    // 28 rows in the table plus the bypass and the mode. This asserts instead of expecting,
    // because the loop below indexes the host list by row and must not run past its end.
    ASSERT_EQ (hostParameters.size(), 30);

    for (int index = 0; index < static_cast<int> (std::size (expectedParameters)); ++index)
    {
        const auto& row = expectedParameters[index];
        SCOPED_TRACE (row.id);

        // The cast checks the type as well: even the on/off entries, De-Ess Listen and De-Ess
        // Delta, are float parameters with a step of 1.
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (hostParameters[index]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        // The argument is a maximum length, large enough here that no expected name is cut short.
        EXPECT_EQ (p->getName (100), row.name);
        // Units are part of the name, as in "Attack ms". A label would make hosts that append it
        // show the unit twice.
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_FLOAT_EQ (p->range.start, row.minimum);
        EXPECT_FLOAT_EQ (p->range.end, row.maximum);
        EXPECT_FLOAT_EQ (p->range.interval, row.step);
        // A skew of 1 keeps the mapping linear, which the fractions in NormalisedDefaults rely on.
        EXPECT_FLOAT_EQ (p->range.skew, 1.0f);
        EXPECT_FALSE (p->range.symmetricSkew);
        EXPECT_FLOAT_EQ (p->get(), row.defaultValue);
        // JUCE's Audio Unit wrapper sorts parameters by this hint before anything else, so a
        // different hint on one of them could move it there.
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
    }
}

TEST_F (ParameterSet, GlobalsComeLastAsBoolAndChoice)
{
    const auto& hostParameters = processor.getParameters();

    // The rows fill indices 0 to 27, so the two globals sit at 28 and 29. A parameter added to a
    // bank moves both indices and the total of 30.
    auto* bypass = dynamic_cast<juce::AudioParameterBool*> (hostParameters[28]);
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterID(), "global_bypass");
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_FALSE (bypass->get());

    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (hostParameters[29]);
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->getParameterID(), "mode");
    EXPECT_EQ (mode->getName (100), "Mode");
    // The order matters as much as the words: the parameter's value is an index into this list, so
    // swapping the entries would turn a stored VOICE into PULSE.
    EXPECT_EQ (mode->choices, juce::StringArray ({ "VOICE", "PULSE" }));
    EXPECT_EQ (mode->getIndex(), 0);
    EXPECT_EQ (mode->getCurrentValueAsText(), "VOICE");
}

// The renderer finds the unit of a parameter it is given on a command line by its host identifier.
TEST_F (ParameterSet, EachBankParameterFindsItsOwnEntryAndNothingElseDoes)
{
    for (auto* hostParameter : processor.getParameters())
    {
        // A cast to a reference throws when the type does not fit, which fails the test, so no
        // null check is needed.
        const auto& p = dynamic_cast<juce::RangedAudioParameter&> (*hostParameter);
        SCOPED_TRACE (p.getParameterID());
        const auto* entry = ParameterTable::findEntry (p.getParameterID());

        // The globals belong to neither bank, so the lookup has to return null for them.
        if (p.getParameterID() == "global_bypass" || p.getParameterID() == "mode")
        {
            EXPECT_EQ (entry, nullptr);
            continue;
        }
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (p.getName (100), entry->name);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().start, entry->minimum);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().end, entry->maximum);
    }

    // Near misses: voice-only names under the pulse prefix, bare prefixes, a longer word that
    // begins with the valid "voice_mix", a name without a prefix and one with an unknown prefix. A
    // lookup that matched only the beginning or the end of an identifier would accept some of
    // them.
    for (const auto* id : { "pulse_resonance", "pulse_deess_focus", "voice_", "voice_deess_", "voice_mixer",
                            "threshold", "bank_threshold" })
        EXPECT_EQ (ParameterTable::findEntry (juce::String (id)), nullptr) << id;
}

TEST_F (ParameterSet, NormalisedDefaults)
{
    // Each value is (default - minimum) / (maximum - minimum). For voice_threshold that is (-18 +
    // 60) / 60 = 0.7, for voice_deess_focus (6500 - 850) / (12000 - 850) = 5650 / 11150. A
    // transient of -100 is its minimum and gives 0.
    const struct
    {
        const char* id;
        float normalised;
    } cases[] = {
        { "voice_threshold", 0.7f },
        { "pulse_threshold", 46.0f / 60.0f },
        { "voice_transient", 0.0f },
        { "pulse_transient", 0.0f },
        { "voice_mix", 1.0f },
        { "voice_deess_focus", 5650.0f / 11150.0f },
        { "mode", 0.0f },
        { "global_bypass", 0.0f },
    };

    for (const auto& c : cases)
    {
        // The current value and the declared default are separate in JUCE; a new processor must
        // start with both equal.
        EXPECT_NEAR (parameter (c.id).getValue(), c.normalised, 1e-6f) << c.id;
        EXPECT_NEAR (parameter (c.id).getDefaultValue(), c.normalised, 1e-6f) << c.id;
    }
}

TEST_F (ParameterSet, DefaultTextsUseTheStepsDecimals)
{
    // A step of 0.1 shows one decimal, even for a whole number such as 3.0; steps of 1 and 10 show
    // none.
    const struct
    {
        const char* id;
        const char* text;
    } cases[] = {
        { "voice_ratio", "3.0" },        { "pulse_attack", "8.0" },     { "voice_release", "180" },
        { "voice_deess_focus", "6500" }, { "voice_deess_max", "12.0" }, { "voice_transient", "-100" },
        { "voice_input", "0.0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parameter (c.id).getCurrentValueAsText(), c.text) << c.id;
}

TEST_F (ParameterSet, HostValuesSnapToTheStep)
{
    // Steps count from the minimum. 6504 Hz is 565.4 steps of 10 above 850 and rounds down to
    // 6500, while 6506 is 565.6 steps and rounds up to 6510. A ratio of 4.04 is 30.4 steps above 1
    // and becomes 4.0. The threshold of 12 lies above the range and is held at its maximum, 0.
    const struct
    {
        const char* id;
        float requested;
        float stored;
    } cases[] = {
        { "voice_deess_focus", 6504.0f, 6500.0f },
        { "voice_deess_focus", 6506.0f, 6510.0f },
        { "voice_ratio", 4.04f, 4.0f },
        { "pulse_release", 110.6f, 111.0f },
        { "voice_threshold", 12.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto& p = parameter (c.id);
        p.setValueNotifyingHost (p.convertTo0to1 (c.requested));
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (c.id)->load(), c.stored)
            << c.id << " " << c.requested;
    }
}

TEST_F (ParameterSet, SwitchParametersHoldOnlyZeroOrOne)
{
    for (const auto* id : { "voice_deess_listen", "voice_deess_delta", "global_bypass", "mode" })
    {
        // Covers three kinds of parameter: floats with a step of 1, a bool and a two-way choice.
        // All four start at 0, so 1 is written first; otherwise a write that had no effect would
        // still pass the check for 0.
        auto& p = parameter (id);
        p.setValueNotifyingHost (0.6f);
        EXPECT_EQ (processor.parameters.getRawParameterValue (id)->load(), 1.0f) << id;
        p.setValueNotifyingHost (0.4f);
        EXPECT_EQ (processor.parameters.getRawParameterValue (id)->load(), 0.0f) << id;
    }
}

TEST_F (ParameterSet, PulseBankHasNoVoiceOnlyParameters)
{
    for (const auto* base : { "resonance", "deess", "deess_sensitivity", "deess_focus", "deess_sharpness",
                              "deess_attack", "deess_release", "deess_max", "deess_listen", "deess_delta" })
    {
        // The voice lookup guards the pulse one: a misspelt base would be missing from both banks
        // and pass the null check alone.
        EXPECT_EQ (processor.parameters.getParameter (juce::String ("pulse_") + base), nullptr) << base;
        EXPECT_NE (processor.parameters.getParameter (juce::String ("voice_") + base), nullptr) << base;
    }
}

TEST_F (ParameterSet, BothBanksShareDisplayNames)
{
    // The joined strings are temporaries that live until the end of the whole expression, so the
    // raw pointers stay valid during both lookups.
    for (const auto* base :
         { "input", "threshold", "ratio", "attack", "release", "character", "transient", "mix", "output" })
        EXPECT_EQ (parameter ((juce::String ("voice_") + base).toRawUTF8()).getName (100),
                   parameter ((juce::String ("pulse_") + base).toRawUTF8()).getName (100))
            << base;
}

// The binding that other formats use reads the values in the order the shell's parameters have,
// and what a host's write leaves in a parameter is exactly the binding's legal value.
TEST_F (ParameterSet, TheBindingMatchesTheShellsParametersOneByOne)
{
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), ParameterBinding::numParameters);

    for (int index = 0; index < parameters.size(); ++index)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (p, nullptr);
        const auto id = ParameterBinding::parameterIdOf (index);
        EXPECT_EQ (p->getParameterID(), id) << index;
        // Has to come before the writes below, which change the raw value away from its default.
        EXPECT_EQ (ParameterBinding::defaultValues()[static_cast<size_t> (index)],
                   processor.parameters.getRawParameterValue (id)->load())
            << id;

        // -1000 lies below every minimum and 6504 above every maximum but the focus frequency's,
        // so both ends get clamped. 0.4 and 0.6 fall on either side of a switch's midpoint, and
        // 0.05 falls halfway between two 0.1 steps of the dB ranges. The comparison is exact, so
        // both sides must round alike.
        for (const auto value : { -1000.0f, -31.37f, 0.05f, 0.4f, 0.6f, 4.04f, 77.77f, 110.6f, 6504.0f, 6506.0f })
        {
            p->setValueNotifyingHost (p->convertTo0to1 (value));
            EXPECT_EQ (processor.parameters.getRawParameterValue (id)->load(),
                       ParameterBinding::legalValue (index, value))
                << id << " " << value;
        }
    }
}
