/*
 * Checks the route from a flat array of parameter values, one slot per host parameter, to the
 * ChainSettings that the stages take. Ids are turned into slots by indexOf, the slots start from
 * defaultValues, and chainSettings converts the whole array at once. The tests follow that route:
 * first the order of the slots, then the defaults, then single parameters changed one at a time,
 * and last the limiting of raw values by legalValue. Most comparisons are exact, so a conversion
 * that rounds differently shows up as a failure.
 */
#include "processor/host/ParameterBinding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
using ParameterBinding::chainSettings;
using ParameterBinding::defaultValues;
using ParameterBinding::indexOf;

// Gives the defaults with one slot replaced, so whatever differs from the default settings comes
// from that one parameter. The id must be one that indexOf knows: its -1 for an unknown id would
// turn into a huge index in the cast.
ParameterBinding::Values with (const char* id, float value)
{
    auto values = defaultValues();
    values[static_cast<size_t> (indexOf (juce::String (id)))] = value;
    return values;
}
} // namespace

TEST (ParameterBinding, IndicesFollowTheHostOrderOfTheParameterTable)
{
    // The expected order is rebuilt from the table itself: bank by bank, leaving out entries that
    // a bank does not have, then bypass, then mode.
    std::vector<juce::String> hostOrder;
    for (int bank = 0; bank < ParameterTable::numBanks; ++bank)
        for (const auto& entry : ParameterTable::bankEntries)
            if (entry.inBank (bank))
                hostOrder.push_back (ParameterTable::parameterId (bank, entry.baseId));
    hostOrder.push_back (ParameterTable::bypass.id);
    hostOrder.push_back (ParameterTable::mode.id);

    // Stops the test on a mismatch, since comparing slot by slot says little once the lengths
    // differ.
    ASSERT_EQ (static_cast<int> (hostOrder.size()), ParameterBinding::numParameters);
    for (size_t index = 0; index < hostOrder.size(); ++index)
    {
        // Both directions are checked, so id to index and index to id have to be inverses of each
        // other.
        EXPECT_EQ (ParameterBinding::parameterIdOf (static_cast<int> (index)), hostOrder[index]);
        EXPECT_EQ (indexOf (hostOrder[index]), static_cast<int> (index)) << hostOrder[index];
    }
    // The literal count catches a parameter added to or dropped from the table, which the
    // comparison above would follow without failing.
    EXPECT_EQ (ParameterBinding::numParameters, 30);
    // Ids that must not resolve: an entry the pulse bank lacks, a bare bank prefix, and the same
    // missing entry asked for by bank and base id. One index past the end gives an empty id.
    EXPECT_EQ (indexOf ("pulse_deess"), -1);
    EXPECT_EQ (indexOf ("voice_"), -1);
    EXPECT_EQ (indexOf (ParameterTable::pulseBank, "deess"), -1);
    EXPECT_EQ (ParameterBinding::parameterIdOf (ParameterBinding::numParameters), juce::String());
}

TEST (ParameterBinding, DefaultsAreTheTablesAndStartTheStagesWhereTheyStartOnTheirOwn)
{
    const auto values = defaultValues();
    // Stopping at bypassIndex covers the bank parameters only, because bypass and mode come after
    // them and have no entry per bank.
    for (int index = 0; index < ParameterBinding::bypassIndex; ++index)
    {
        const auto id = ParameterBinding::parameterIdOf (index);
        const auto bank = id.startsWith (ParameterTable::bankPrefixes[ParameterTable::pulseBank]) ? 1 : 0;
        EXPECT_FLOAT_EQ (values[static_cast<size_t> (index)],
                         *ParameterTable::findEntry (id)->defaults[static_cast<size_t> (bank)])
            << id;
    }
    EXPECT_EQ (values[ParameterBinding::bypassIndex], 0.0f);
    EXPECT_EQ (values[ParameterBinding::modeIndex], 0.0f);

    // A default-constructed DeEsserSettings is what the stage has before anything is bound to it,
    // so binding the defaults must leave these three values alone.
    const auto settings = chainSettings (values);
    const DeEsserSettings unbound;
    EXPECT_EQ (settings.voice.deEsser.focusHz, unbound.focusHz);
    EXPECT_EQ (settings.voice.deEsser.sharpnessPercent, unbound.sharpnessPercent);
    EXPECT_EQ (settings.voice.deEsser.maxReductionDb, unbound.maxReductionDb);
    EXPECT_EQ (settings.banks[0].compressor.thresholdDb, -18.0f);
    EXPECT_EQ (settings.banks[1].compressor.thresholdDb, -14.0f);
    EXPECT_EQ (settings.banks[1].compressor.transientAmount, 0.0f);
    EXPECT_FALSE (settings.bypassed);
}

// Each parameter reaches its own setting, in the stage's units, and nothing else.
TEST (ParameterBinding, EachParameterReachesItsSettingInTheStagesUnits)
{
    using Field = std::function<float (const ChainSettings&)>;
    // These helpers turn a member pointer into a Field, so settings at different depths can share
    // one table. The inner lambdas capture by value because the Field outlives the helper call
    // that made it.
    const auto bank = [] (size_t b, float BankSettings::*member)
    { return Field ([b, member] (const ChainSettings& s) { return s.banks[b].*member; }); };
    const auto compressor = [] (size_t b, float CompressorSettings::*member)
    { return Field ([b, member] (const ChainSettings& s) { return s.banks[b].compressor.*member; }); };
    const auto deEsser = [] (float DeEsserSettings::*member)
    { return Field ([member] (const ChainSettings& s) { return s.voice.deEsser.*member; }); };
    // Reads a bool as 1 or 0 so that switches fit the same float column.
    const auto flag = [] (std::function<bool (const ChainSettings&)> read)
    { return Field ([read] (const ChainSettings& s) { return read (s) ? 1.0f : 0.0f; }); };

    // The value is in the parameter's own units and expected is in the stage's: a mix of 40
    // arrives as 0.4. Transient is not a plain division by 100, as 50 arrives as 0.75 while 100
    // arrives as 1. The two delta rows, 0.6 and 0.4, check that a switch turns on somewhere
    // between them.
    const struct
    {
        const char* id;
        float value;
        Field field;
        float expected;
    } cases[] = {
        { "voice_input", 6.0f, bank (0, &BankSettings::inputDb), 6.0f },
        { "pulse_output", -3.5f, bank (1, &BankSettings::outputDb), -3.5f },
        { "voice_mix", 40.0f, bank (0, &BankSettings::mix), 0.4f },
        { "pulse_character", 25.0f, bank (1, &BankSettings::character), 0.25f },
        { "voice_threshold", -30.0f, compressor (0, &CompressorSettings::thresholdDb), -30.0f },
        { "pulse_ratio", 8.0f, compressor (1, &CompressorSettings::ratio), 8.0f },
        { "voice_attack", 3.0f, compressor (0, &CompressorSettings::attackMs), 3.0f },
        { "pulse_release", 500.0f, compressor (1, &CompressorSettings::releaseMs), 500.0f },
        { "pulse_transient", 50.0f, compressor (1, &CompressorSettings::transientAmount), 0.75f },
        { "voice_transient", 100.0f, compressor (0, &CompressorSettings::transientAmount), 1.0f },
        { "voice_resonance", 70.0f, [] (const ChainSettings& s) { return s.voice.resonance.amountPercent; }, 70.0f },
        { "voice_deess", 60.0f, deEsser (&DeEsserSettings::amountPercent), 60.0f },
        { "voice_deess_sensitivity", 20.0f, deEsser (&DeEsserSettings::sensitivityPercent), 20.0f },
        { "voice_deess_focus", 4000.0f, deEsser (&DeEsserSettings::focusHz), 4000.0f },
        { "voice_deess_sharpness", 10.0f, deEsser (&DeEsserSettings::sharpnessPercent), 10.0f },
        { "voice_deess_attack", 5.0f, deEsser (&DeEsserSettings::attackMs), 5.0f },
        { "voice_deess_release", 100.0f, deEsser (&DeEsserSettings::releaseMs), 100.0f },
        { "voice_deess_max", 6.0f, deEsser (&DeEsserSettings::maxReductionDb), 6.0f },
        { "voice_deess_listen", 1.0f, flag ([] (const ChainSettings& s) { return s.voice.deEsser.listen; }), 1.0f },
        { "voice_deess_delta", 0.6f, flag ([] (const ChainSettings& s) { return s.voice.deEsser.delta; }), 1.0f },
        { "voice_deess_delta", 0.4f, flag ([] (const ChainSettings& s) { return s.voice.deEsser.delta; }), 0.0f },
        { "global_bypass", 1.0f, flag ([] (const ChainSettings& s) { return s.bypassed; }), 1.0f },
        { "mode", 1.0f, [] (const ChainSettings& s) { return s.mode; }, 1.0f },
    };

    const auto before = chainSettings (defaultValues());
    for (const auto& c : cases)
    {
        const auto after = chainSettings (with (c.id, c.value));
        EXPECT_EQ (c.field (after), c.expected) << c.id << " = " << c.value;

        // Every other case's field is where the defaults put it.
        for (const auto& other : cases)
        {
            // Compared by id and not by row, because voice_deess_delta has two rows that read the
            // same setting. Skipping only the current row would hold that setting to its default
            // just after it was changed.
            if (std::strcmp (other.id, c.id) != 0)
            {
                EXPECT_EQ (other.field (after), other.field (before)) << c.id << " moved " << other.id;
            }
        }
    }

    // The second argument bypasses the chain even though the bypass parameter itself is at its
    // default of 0.
    EXPECT_TRUE (chainSettings (defaultValues(), true).bypassed);
}

// A value from a port that no host's parameter would hold is brought onto the parameter's range
// and step, as the shell's parameters bring it.
TEST (ParameterBinding, LegalValuesLieOnTheRangeAndStep)
{
    // Out-of-range values go to the nearest end, so 30 dB of input becomes 24, and values between
    // steps go to the nearest step, so 6504 becomes 6500. Mode and bypass end up at 0 or 1.
    const struct
    {
        const char* id;
        float value;
        float expected;
    } cases[] = {
        { "voice_input", 30.0f, 24.0f },
        { "voice_input", -99.0f, -24.0f },
        { "pulse_ratio", 0.2f, 1.0f },
        { "voice_release", 180.4f, 180.0f },
        { "voice_deess_focus", 6504.0f, 6500.0f },
        { "mode", 0.7f, 1.0f },
        { "mode", 0.2f, 0.0f },
        { "global_bypass", 0.4f, 0.0f },
        { "global_bypass", 3.0f, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ParameterBinding::legalValue (indexOf (c.id), c.value), c.expected) << c.id << " " << c.value;

    // Limiting a value that is already legal must return the very same float for every parameter,
    // otherwise a value passed through repeatedly could drift.
    for (int index = 0; index < ParameterBinding::numParameters; ++index)
        for (const auto value : { -1000.0f, -31.37f, 0.05f, 0.5f, 3.3333f, 77.77f, 6543.21f })
        {
            const auto legal = ParameterBinding::legalValue (index, value);
            EXPECT_EQ (ParameterBinding::legalValue (index, legal), legal) << index << " " << value;
        }
}
