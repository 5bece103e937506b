#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

// Every bank parameter, described once. Each bank that has a parameter shows it to the host in
// this order, the VOICE bank's first; hosts keep automation and projects by that order and by the
// identifiers, so neither may change. The member name is how the code reaches the value; read-outs
// and `absent` are ParameterTable's own.
//
// X (member, base id, name, minimum, maximum, step, VOICE default, PULSE default, read-out, caption)
// clang-format off
#define TESK_BANK_PARAMETERS(X) \
    X (input,            "input",             "Input dB",                    -24.0f,   24.0f,  0.1f,    0.0f,    0.0f,   Readout::decibels,         "INPUT") \
    X (threshold,        "threshold",         "Threshold",                   -60.0f,    0.0f,  0.1f,  -18.0f,  -14.0f,   Readout::decibels,         "THRESHOLD") \
    X (ratio,            "ratio",             "Ratio",                         1.0f,   20.0f,  0.1f,    3.0f,    6.0f,   Readout::ratio,            "RATIO") \
    X (attack,           "attack",            "Attack ms",                     0.1f,  100.0f,  0.1f,   15.0f,    8.0f,   Readout::milliseconds,     "ATTACK") \
    X (release,          "release",           "Release ms",                   10.0f, 2000.0f,  1.0f,  180.0f,  110.0f,   Readout::longMilliseconds, "RELEASE") \
    X (character,        "character",         "Character",                     0.0f,  100.0f,  1.0f,    0.0f,    0.0f,   Readout::percent,          "CHARACTER") \
    X (resonance,        "resonance",         "Resonance",                     0.0f,  100.0f,  1.0f,    0.0f,  absent,   Readout::percent,          "RESONANCE") \
    X (deess,            "deess",             "De-Ess",                        0.0f,  100.0f,  1.0f,    0.0f,  absent,   Readout::percent,          "DE-ESS") \
    X (deessSensitivity, "deess_sensitivity", "De-Ess Sensitivity",            0.0f,  100.0f,  1.0f,   50.0f,  absent,   Readout::percent,          "SENSITIVITY") \
    X (deessFocus,       "deess_focus",       "De-Ess Frequency Focus Hz",   850.0f, 12000.0f, 10.0f, 6500.0f,  absent,   Readout::frequency,        "FOCUS") \
    X (deessSharpness,   "deess_sharpness",   "De-Ess Sharpness",              0.0f,  100.0f,  1.0f,   55.0f,  absent,   Readout::percent,          "SHARPNESS") \
    X (deessAttack,      "deess_attack",      "De-Ess Attack ms",              0.2f,   20.0f,  0.1f,    2.0f,  absent,   Readout::milliseconds,     "ATTACK") \
    X (deessRelease,     "deess_release",     "De-Ess Release ms",            15.0f,  250.0f,  1.0f,   65.0f,  absent,   Readout::milliseconds,     "RELEASE") \
    X (deessMax,         "deess_max",         "De-Ess Maximum Reduction dB",   0.0f,   18.0f,  0.1f,   12.0f,  absent,   Readout::decibels,         "MAX REDUCTION") \
    X (deessListen,      "deess_listen",      "De-Ess Listen",                 0.0f,    1.0f,  1.0f,    0.0f,  absent,   Readout::onOff,            "LISTEN") \
    X (deessDelta,       "deess_delta",       "De-Ess Delta",                  0.0f,    1.0f,  1.0f,    0.0f,  absent,   Readout::onOff,            "DELTA") \
    X (transient,        "transient",         "Transient",                  -100.0f,  100.0f,  1.0f, -100.0f, -100.0f,   Readout::bipolarPercent,   "TRANSIENT") \
    X (mix,              "mix",               "Mix",                           0.0f,  100.0f,  1.0f,  100.0f,  100.0f,   Readout::percent,          "MIX") \
    X (output,           "output",            "Output dB",                   -24.0f,   24.0f,  0.1f,    0.0f,    0.0f,   Readout::decibels,         "OUTPUT")
// clang-format on

namespace ParameterTable
{
// How a value reads in the editor's window below its knob; the unit it is typed in follows.
enum class Readout
{
    decibels,
    ratio,
    milliseconds,
    longMilliseconds, // as many digits as the value needs, so 180 ms does not read 180.0 ms
    percent,
    bipolarPercent, // -100 to 100 read as 0 to 100 %
    frequency,
    onOff
};

// A bank parameter that one of the banks lacks has no default there.
inline constexpr std::optional<float> absent {};

inline constexpr int voiceBank = 0;
inline constexpr int pulseBank = 1;
inline constexpr int numBanks = 2;

inline constexpr std::array<const char*, numBanks> bankPrefixes { "voice_", "pulse_" };

struct BankEntry
{
    const char* baseId;
    const char* name;
    float minimum;
    float maximum;
    float step;
    std::array<std::optional<float>, numBanks> defaults;
    Readout readout;
    const char* caption; // the lettering above its knob

    constexpr bool inBank (int bank) const { return defaults[static_cast<size_t> (bank)].has_value(); }
};

#define TESK_BANK_ENTRY(member, baseId, name, minimum, maximum, step, voiceDefault, pulseDefault, readout, caption)    \
    BankEntry { baseId, name, minimum, maximum, step, { voiceDefault, pulseDefault }, readout, caption },
inline constexpr BankEntry bankEntries[] { TESK_BANK_PARAMETERS (TESK_BANK_ENTRY) };
#undef TESK_BANK_ENTRY

// The globals follow the banks' parameters in host order.
struct SwitchEntry
{
    const char* id;
    const char* name;
    bool defaultOn;
};

struct ChoiceEntry
{
    const char* id;
    const char* name;
    std::array<const char*, numBanks> choices;
    int defaultIndex;
};

inline constexpr SwitchEntry bypass { "global_bypass", "Bypass", false };
inline constexpr ChoiceEntry mode { "mode", "Mode", { "VOICE", "PULSE" }, 0 };

constexpr int countParameters()
{
    auto count = 2; // bypass and mode
    for (const auto& entry : bankEntries)
        for (int bank = 0; bank < numBanks; ++bank)
            count += entry.inBank (bank) ? 1 : 0;
    return count;
}

constexpr bool sameText (const char* a, const char* b)
{
    while (*a != 0 && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// The entry with this base identifier, or nullptr.
constexpr const BankEntry* findEntry (const char* baseId)
{
    for (const auto& entry : bankEntries)
        if (sameText (entry.baseId, baseId))
            return &entry;
    return nullptr;
}

// A bank's default of one of its parameters, for stage settings that start where the host does.
constexpr float defaultOf (const char* baseId, int bank)
{
    return *findEntry (baseId)->defaults[static_cast<size_t> (bank)];
}

// The entry of a base identifier the caller knows to be in the table (the editor's layout checks
// its own at compile time).
const BankEntry& entryOf (const char* baseId);

// The host-visible identifier of a bank's parameter.
juce::String parameterId (int bank, const char* baseId);

// The entry behind a host-visible identifier such as "voice_threshold", or nullptr for the
// globals, for an unknown identifier and for a parameter the named bank lacks.
const BankEntry* findEntry (const juce::String& parameterId);

// What a value reads as below its knob, independent of the host's C locale.
juce::String readoutText (Readout readout, double value);

// The unit a value is given in on a command line and listed with.
const char* unitOf (Readout readout);

} // namespace ParameterTable
