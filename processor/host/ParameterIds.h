#pragma once

#include "processor/host/ParameterTable.h"

// Identifiers that hosts, saved states and the editor know the parameters by. A bank
// parameter's identifier is its bank prefix followed by its base identifier.
namespace ParameterIds
{
inline constexpr int voiceBank = ParameterTable::voiceBank;
inline constexpr int pulseBank = ParameterTable::pulseBank;
inline constexpr int numBanks = ParameterTable::numBanks;

inline constexpr auto bankPrefixes = ParameterTable::bankPrefixes;

namespace base
{
#define TESK_BASE_ID(member, baseId, ...) inline constexpr const char* member = baseId;
TESK_BANK_PARAMETERS (TESK_BASE_ID)
#undef TESK_BASE_ID
} // namespace base

// The monitoring switches, which the editor and the preparation for playback reach by name.
inline constexpr const char* voiceDeessListen = "voice_deess_listen";
inline constexpr const char* voiceDeessDelta = "voice_deess_delta";

namespace detail
{
constexpr bool isVoiceId (const char* id, const char* baseId)
{
    for (const auto* prefix = bankPrefixes[voiceBank]; *prefix != 0; ++prefix, ++id)
        if (*id != *prefix)
            return false;
    return ParameterTable::sameText (id, baseId);
}
} // namespace detail

static_assert (detail::isVoiceId (voiceDeessListen, base::deessListen));
static_assert (detail::isVoiceId (voiceDeessDelta, base::deessDelta));

inline constexpr const char* globalBypass = ParameterTable::bypass.id;
inline constexpr const char* mode = ParameterTable::mode.id;

inline constexpr int numParameters = ParameterTable::countParameters();
} // namespace ParameterIds
