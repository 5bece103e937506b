/*
 * Finds table rows by identifier and turns parameter values into display text. A host-visible
 * identifier is split into bank prefix and base identifier, and the base part goes to the
 * constexpr search in the header. Read-outs with decimals share one std::to_chars helper, which
 * ignores the locale.
 */
#include "processor/host/ParameterTable.h"

#include <charconv>

namespace ParameterTable
{
namespace
{
juce::String format (double value, std::chars_format style, int precision)
{
    char text[48];
    // std::to_chars writes no terminating zero, so the length has to come from the end pointer it
    // returns.
    const auto result = std::to_chars (std::begin (text), std::end (text), value, style, precision);
    return juce::String (text, static_cast<size_t> (result.ptr - text));
}

juce::String integer (double v)
{
    return juce::String (juce::roundToInt (v));
}

juce::String oneDecimal (double v)
{
    return format (v, std::chars_format::fixed, 1);
}

juce::String percent (double v)
{
    return integer (v) + " %";
}
} // namespace

const BankEntry& entryOf (const char* baseId)
{
    const auto* entry = findEntry (baseId);
    // An unknown identifier stops a debug build here; a release build carries on with the first
    // row, input.
    jassert (entry != nullptr);
    return entry != nullptr ? *entry : bankEntries[0];
}

juce::String parameterId (int bank, const char* baseId)
{
    return juce::String (bankPrefixes[static_cast<size_t> (bank)]) + baseId;
}

const BankEntry* findEntry (const juce::String& parameterId)
{
    for (int bank = 0; bank < numBanks; ++bank)
    {
        const auto* prefix = bankPrefixes[static_cast<size_t> (bank)];
        if (! parameterId.startsWith (prefix))
            continue;

        // Passing a const char* selects the header's overload, not this function again. For
        // "pulse_deess" that search finds a row, but PULSE has no default in it, so the result is
        // nullptr.
        const auto* entry = findEntry (parameterId.substring (static_cast<int> (strlen (prefix))).toRawUTF8());
        return entry != nullptr && entry->inBank (bank) ? entry : nullptr;
    }
    return nullptr;
}

juce::String readoutText (Readout readout, double value)
{
    switch (readout)
    {
        case Readout::decibels:
            return oneDecimal (value) + " dB";
        case Readout::ratio:
            return oneDecimal (value) + ":1";
        case Readout::milliseconds:
            return oneDecimal (value) + " ms";
        case Readout::longMilliseconds:
            // The general format drops trailing zeros: 180 reads "180 ms" and 12.5 reads "12.5
            // ms".
            return format (value, std::chars_format::general, 6) + " ms";
        case Readout::percent:
            return percent (value);
        case Readout::bipolarPercent:
            // Maps -100, 0 and 100 to 0 %, 50 % and 100 %.
            return percent ((value + 100.0) * 0.5);
        case Readout::frequency:
            return value >= 1000.0 ? oneDecimal (value / 1000.0) + " kHz" : integer (value) + " Hz";
        case Readout::onOff:
            return value >= 0.5 ? "on" : "off";
    }
    return {};
}

const char* unitOf (Readout readout)
{
    switch (readout)
    {
        case Readout::decibels:
            return "dB";
        case Readout::ratio:
            return ":1";
        case Readout::milliseconds:
        case Readout::longMilliseconds:
            return "ms";
        case Readout::percent:
        case Readout::bipolarPercent:
            return "%";
        case Readout::frequency:
            // Stays Hz even where readoutText changes to kHz, as it does for 6500, read as "6.5
            // kHz".
            return "Hz";
        case Readout::onOff:
            return "off|on";
    }
    return "";
}
} // namespace ParameterTable
