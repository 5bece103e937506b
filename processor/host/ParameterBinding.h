#pragma once

#include "processor/chain/ChainSettings.h"
#include "processor/host/ParameterTable.h"

#include <array>

// The one place where the host's parameters become the signal chain's settings. It needs only
// juce_core: a plug-in format without the framework's processor classes (an LV2 binary fed
// straight from its control ports) calls it as the framework's shell does.
//
//   ParameterBinding::Values values = ParameterBinding::defaultValues();
//   values[ParameterBinding::indexOf ("voice_threshold")] = -24.0f;    // real units, as hosts show them
//   driver.process (buffer, ParameterBinding::chainSettings (values)); // once per block
namespace ParameterBinding
{
inline constexpr int numParameters = ParameterTable::countParameters();

// The value of every parameter in the host's order (the VOICE bank's, the PULSE bank's, Bypass,
// Mode; ParameterTable.h) and in real units: dB, ms, %, Hz; switches 0 or 1; Mode 0 (VOICE) or 1
// (PULSE).
using Values = std::array<float, static_cast<size_t> (numParameters)>;

// Where a bank's parameter, Bypass and Mode sit among the values; -1 for a parameter the bank
// lacks.
constexpr int indexOf (int bank, const char* baseId)
{
    auto index = 0;
    for (int b = 0; b < ParameterTable::numBanks; ++b)
        for (const auto& entry : ParameterTable::bankEntries)
            if (entry.inBank (b))
            {
                if (b == bank && ParameterTable::sameText (entry.baseId, baseId))
                    return index;
                ++index;
            }
    return -1;
}
inline constexpr int bypassIndex = numParameters - 2;
inline constexpr int modeIndex = numParameters - 1;

// The index of a host-visible identifier such as "voice_threshold" or "mode"; -1 for one that
// names no parameter.
int indexOf (const juce::String& parameterId);

// The host-visible identifier of each index.
juce::String parameterIdOf (int index);

// Every parameter at its default, exactly as the shell's parameters hold it before a host sets any
// (a few are an ulp off the table's defaults).
Values defaultValues() noexcept;

// The value a parameter of the framework's shell holds once a host has set it to this one:
// clamped to its range and snapped to its step, as the shell's parameters do, so that another
// format's binary gives the same sound for the same port value.
float legalValue (int index, float value) noexcept;

// The chain's settings for one block. The host's own bypass (the VST3 wrapper's switch, LV2's
// enabled port) bypasses like the Bypass parameter.
ChainSettings chainSettings (const Values& values, bool hostBypassed = false) noexcept;
} // namespace ParameterBinding
