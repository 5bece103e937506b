/*
 * Compile-time names and bank numbers from which the parameter layout is built and its values are
 * looked up again. Layout and lookup join a bank prefix to a base name, while the ready-made full
 * names serve the parameters that exist for VOICE alone and the two global ones.
 */
#pragma once

#include <array>

// Identifiers that hosts, saved states and the editor know the parameters by. A bank
// parameter's identifier is its bank prefix followed by its base identifier.
namespace ParameterIds
{
inline constexpr int voiceBank = 0;
inline constexpr int pulseBank = 1;
inline constexpr int numBanks = 2;

// Indexed by voiceBank and pulseBank, so the order must match them; makeLayout also recognises the
// VOICE bank by its prefix.
inline constexpr std::array<const char*, numBanks> bankPrefixes { "voice_", "pulse_" };

namespace base
{
inline constexpr const char* input = "input";
inline constexpr const char* threshold = "threshold";
inline constexpr const char* ratio = "ratio";
inline constexpr const char* attack = "attack";
inline constexpr const char* release = "release";
inline constexpr const char* character = "character";
inline constexpr const char* resonance = "resonance";
inline constexpr const char* deess = "deess";
inline constexpr const char* deessSensitivity = "deess_sensitivity";
inline constexpr const char* deessFocus = "deess_focus";
inline constexpr const char* deessSharpness = "deess_sharpness";
inline constexpr const char* deessAttack = "deess_attack";
inline constexpr const char* deessRelease = "deess_release";
inline constexpr const char* deessMax = "deess_max";
inline constexpr const char* deessListen = "deess_listen";
inline constexpr const char* deessDelta = "deess_delta";
inline constexpr const char* transient = "transient";
inline constexpr const char* mix = "mix";
inline constexpr const char* output = "output";
} // namespace base

// Each must spell exactly the "voice_" prefix plus its base name, because the layout registers the
// joined form, such as "voice_" + "deess_focus".
inline constexpr const char* voiceResonance = "voice_resonance";
inline constexpr const char* voiceDeess = "voice_deess";
inline constexpr const char* voiceDeessSensitivity = "voice_deess_sensitivity";
inline constexpr const char* voiceDeessFocus = "voice_deess_focus";
inline constexpr const char* voiceDeessSharpness = "voice_deess_sharpness";
inline constexpr const char* voiceDeessAttack = "voice_deess_attack";
inline constexpr const char* voiceDeessRelease = "voice_deess_release";
inline constexpr const char* voiceDeessMax = "voice_deess_max";
inline constexpr const char* voiceDeessListen = "voice_deess_listen";
inline constexpr const char* voiceDeessDelta = "voice_deess_delta";

inline constexpr const char* globalBypass = "global_bypass";
inline constexpr const char* mode = "mode";

// Nine parameters in both banks make 18, ten for VOICE alone make 28, and bypass and mode bring
// the total to 30.
inline constexpr int numParameters = 30;
} // namespace ParameterIds
