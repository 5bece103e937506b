#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The state the framework's LV2 client saved (version 0.15.6 and before), which sessions and
// presets of users still hold: under the key `<URI>:StateString`, the processor's state (the
// bytes the VST3 stores) as the framework's own base64 text, and under `<URI>:Program` the
// current program.
namespace lv2state
{
// The key of the state text under the plug-in's URI.
inline constexpr std::string_view stateStringSuffix = ":StateString";

// The bytes of the framework's base64 text: the byte count in decimal, a dot, then six bits a
// character from the alphabet ".A-Za-z0-9+", filled in from the lowest bit of each byte up. A
// string atom's closing NUL may follow. Nothing for a text that is not one, or holds fewer
// characters than its count needs.
std::optional<std::vector<uint8_t>> decodeFrameworkBase64 (std::string_view text);
} // namespace lv2state
