#pragma once

#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <optional>

// Reading the options a host passes at instantiation. None is required: a host that passes no
// block length gets the plug-in all the same, and a block of any length is split as needed.
namespace lv2options
{
// The atom types a whole number may come as.
struct NumberTypes
{
    LV2_URID atomInt = 0;
    LV2_URID atomLong = 0;
    LV2_URID atomFloat = 0;
    LV2_URID atomDouble = 0;

    static NumberTypes mapped (const LV2_URID_Map& map);
};

// An option's whole number, whatever form the host chose: a 32- or 64-bit integer, a 32-bit
// integer type on 8 bytes (one host stores its int in a 64-bit slot under atom:Int), or a float
// holding a whole number. Nothing for any other type, a value too short for its type, or a
// fraction.
std::optional<int64_t> readWholeNumber (const LV2_Options_Option& option, const NumberTypes& types);

// The instance's option with this key, read as above, from a list ended by a zeroed option.
std::optional<int64_t> findWholeNumber (const LV2_Options_Option* options, LV2_URID key, const NumberTypes& types);
} // namespace lv2options
