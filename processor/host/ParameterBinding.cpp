#include "processor/host/ParameterBinding.h"

namespace ParameterBinding
{
namespace
{
static_assert (ParameterTable::numBanks == ChainSettings::numBanks);
static_assert (ParameterTable::voiceBank == ChainSettings::voiceBank);
static_assert (ParameterTable::pulseBank == ChainSettings::pulseBank);

// The de-esser starts where the VOICE bank's parameters start.
constexpr bool deEsserStartsAtTheDefaults()
{
    constexpr DeEsserSettings start;
    const auto voice = [] (const char* baseId)
    { return ParameterTable::defaultOf (baseId, ParameterTable::voiceBank); };
    return start.amountPercent == voice ("deess") && start.sensitivityPercent == voice ("deess_sensitivity")
           && start.focusHz == voice ("deess_focus") && start.sharpnessPercent == voice ("deess_sharpness")
           && start.attackMs == voice ("deess_attack") && start.releaseMs == voice ("deess_release")
           && start.maxReductionDb == voice ("deess_max");
}
static_assert (deEsserStartsAtTheDefaults());

// Switch-like parameters count as on from half way.
constexpr bool isOn (float value) noexcept
{
    return value >= 0.5f;
}

struct Slot
{
    int bank = -1; // -1 for the globals
    const ParameterTable::BankEntry* entry = nullptr;
};

// Each bank parameter's bank and entry, by index, worked out at compile time so that no call
// waits for a static to be initialised.
constexpr std::array<Slot, static_cast<size_t> (numParameters)> makeSlots()
{
    std::array<Slot, static_cast<size_t> (numParameters)> result {};
    size_t index = 0;
    for (int bank = 0; bank < ParameterTable::numBanks; ++bank)
        for (const auto& entry : ParameterTable::bankEntries)
            if (entry.inBank (bank))
                result[index++] = { bank, &entry };
    return result;
}
constexpr auto slotTable = makeSlots();

constexpr const Slot& slotOf (int index)
{
    return slotTable[static_cast<size_t> (index)];
}

// Where each of a bank's parameters sits among the values, worked out at compile time.
struct BankIndices
{
#define TESK_BANK_INDEX(member, ...) int member = -1;
    TESK_BANK_PARAMETERS (TESK_BANK_INDEX)
#undef TESK_BANK_INDEX
};

constexpr BankIndices bankIndices (int bank)
{
    BankIndices indices;
#define TESK_BANK_INDEX(member, baseId, ...) indices.member = indexOf (bank, baseId);
    TESK_BANK_PARAMETERS (TESK_BANK_INDEX)
#undef TESK_BANK_INDEX
    return indices;
}

constexpr auto voiceIndices = bankIndices (ParameterTable::voiceBank);
constexpr auto pulseIndices = bankIndices (ParameterTable::pulseBank);
static_assert (pulseIndices.input == voiceIndices.output + 1 && pulseIndices.deess == -1);
static_assert (pulseIndices.output + 1 == bypassIndex);

BankSettings bankSettings (const Values& values, const BankIndices& at) noexcept
{
    const auto knob = [&values] (int index) { return values[static_cast<size_t> (index)]; };
    return { { knob (at.threshold), knob (at.ratio), knob (at.attack), knob (at.release),
               (knob (at.transient) + 100.0f) / 200.0f },
             knob (at.input),
             knob (at.output),
             knob (at.mix) / 100.0f,
             knob (at.character) / 100.0f };
}
juce::NormalisableRange<float> rangeOf (int index)
{
    if (index == bypassIndex)
        return { 0.0f, 1.0f, 1.0f };
    if (index == modeIndex)
        return { 0.0f, static_cast<float> (ParameterTable::mode.choices.size() - 1), 1.0f };
    const auto& entry = *slotOf (index).entry;
    return { entry.minimum, entry.maximum, entry.step, 1.0f };
}

float tableDefault (int index)
{
    if (index == bypassIndex)
        return ParameterTable::bypass.defaultOn ? 1.0f : 0.0f;
    if (index == modeIndex)
        return static_cast<float> (ParameterTable::mode.defaultIndex);
    const auto& slot = slotOf (index);
    return *slot.entry->defaults[static_cast<size_t> (slot.bank)];
}
} // namespace

int indexOf (const juce::String& parameterId)
{
    if (parameterId == ParameterTable::bypass.id)
        return bypassIndex;
    if (parameterId == ParameterTable::mode.id)
        return modeIndex;
    for (int index = 0; index < bypassIndex; ++index)
        if (parameterIdOf (index) == parameterId)
            return index;
    return -1;
}

juce::String parameterIdOf (int index)
{
    if (index == bypassIndex)
        return ParameterTable::bypass.id;
    if (index == modeIndex)
        return ParameterTable::mode.id;
    if (! juce::isPositiveAndBelow (index, numParameters))
        return {};
    const auto& slot = slotOf (index);
    return ParameterTable::parameterId (slot.bank, slot.entry->baseId);
}

Values defaultValues() noexcept
{
    // Before a host sets it, a parameter of the shell holds its default as its normalised value
    // gives it back, without the step's snapping: for some defaults an ulp off the table's.
    Values values {};
    for (int index = 0; index < numParameters; ++index)
    {
        const auto range = rangeOf (index);
        values[static_cast<size_t> (index)] =
            range.convertFrom0to1 (range.convertTo0to1 (range.snapToLegalValue (tableDefault (index))));
    }
    return values;
}

float legalValue (int index, float value) noexcept
{
    if (! juce::isPositiveAndBelow (index, numParameters))
        return value;

    // The framework's parameter keeps what its normalised value gives back, and the shell reads
    // the same round trip again from the parameter's normalised value.
    const auto range = rangeOf (index);
    const auto roundTrip = [&range] (float real)
    {
        const auto normalised = range.convertTo0to1 (range.snapToLegalValue (real));
        return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
    };
    return roundTrip (roundTrip (value));
}

ChainSettings chainSettings (const Values& values, bool hostBypassed) noexcept
{
    const auto voice = [&values] (int index) { return values[static_cast<size_t> (index)]; };
    const auto& at = voiceIndices;

    ChainSettings settings;
    settings.banks = { bankSettings (values, voiceIndices), bankSettings (values, pulseIndices) };
    settings.voice.resonance = { voice (at.resonance) };
    settings.voice.deEsser = { voice (at.deess),          voice (at.deessSensitivity),   voice (at.deessFocus),
                               voice (at.deessSharpness), voice (at.deessAttack),        voice (at.deessRelease),
                               voice (at.deessMax),       isOn (voice (at.deessListen)), isOn (voice (at.deessDelta)) };
    settings.mode = values[modeIndex];
    settings.bypassed = hostBypassed || isOn (values[bypassIndex]);
    return settings;
}
} // namespace ParameterBinding
