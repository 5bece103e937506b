/*
 * Turns a host's option list into integers: an entry is picked by key, then read according to its
 * type and size together, and a pairing not listed gives nothing. The type ids have to be mapped
 * first, since the host assigns them at run time.
 */
#include "formats/lv2/Options.h"

#include <lv2/atom/atom.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace lv2options
{
namespace
{
template <typename Value>
Value readAt (const void* data)
{
    // Copied out as bytes, since a void pointer promises no alignment for the type.
    Value value;
    std::memcpy (&value, data, sizeof value);
    return value;
}

template <typename Real>
std::optional<int64_t> wholeNumberOf (Real value)
{
    // As a float the limit rounds up to 2147483648, so that value passes too, and the 64-bit
    // result holds it. 512.0 gives 512; 512.5 gives nothing.
    constexpr auto limit = static_cast<Real> (std::numeric_limits<int32_t>::max());
    if (! std::isfinite (value) || std::abs (value) > limit || value != std::floor (value))
        return std::nullopt;
    return static_cast<int64_t> (value);
}
} // namespace

NumberTypes NumberTypes::mapped (const LV2_URID_Map& map)
{
    return { map.map (map.handle, LV2_ATOM__Int), map.map (map.handle, LV2_ATOM__Long),
             map.map (map.handle, LV2_ATOM__Float), map.map (map.handle, LV2_ATOM__Double) };
}

std::optional<int64_t> readWholeNumber (const LV2_Options_Option& option, const NumberTypes& types)
{
    // Zero is no valid URID but is what an unmapped field of types holds, so it must not match
    // one.
    if (option.value == nullptr || option.type == 0)
        return std::nullopt;

    if (option.type == types.atomInt && option.size == sizeof (int64_t))
    {
        // A 64-bit slot under a 32-bit type: the whole slot when it holds a 32-bit number (a
        // 64-bit store on either byte order), else the 32 bits at its start (an int with
        // whatever followed it).
        const auto wide = readAt<int64_t> (option.value);
        // On a little-endian machine an int 512 followed by a stray 7 reads as 7 * 2^32 + 512, out
        // of range, so the first four bytes give 512.
        if (wide >= std::numeric_limits<int32_t>::min() && wide <= std::numeric_limits<int32_t>::max())
            return wide;
        return readAt<int32_t> (option.value);
    }
    if (option.type == types.atomInt && option.size == sizeof (int32_t))
        return readAt<int32_t> (option.value);
    if (option.type == types.atomLong && option.size == sizeof (int64_t))
        return readAt<int64_t> (option.value);
    if (option.type == types.atomLong && option.size == sizeof (int32_t))
        return readAt<int32_t> (option.value);
    if (option.type == types.atomFloat && option.size == sizeof (float))
        return wholeNumberOf (readAt<float> (option.value));
    if (option.type == types.atomDouble && option.size == sizeof (double))
        return wholeNumberOf (readAt<double> (option.value));
    return std::nullopt;
}

std::optional<int64_t> findWholeNumber (const LV2_Options_Option* options, LV2_URID key, const NumberTypes& types)
{
    if (options == nullptr || key == 0)
        return std::nullopt;
    // The first entry with the key decides, even when its value cannot be read.
    for (const auto* option = options; option->key != 0 || option->value != nullptr; ++option)
        if (option->context == LV2_OPTIONS_INSTANCE && option->key == key)
            return readWholeNumber (*option, types);
    return std::nullopt;
}
} // namespace lv2options
