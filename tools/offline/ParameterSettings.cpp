/*
 * Translates between text and parameter values in real units, and moves whole plug-in states
 * between files and the processor. Listing and setting share infoOf, so the range an error message
 * quotes is the one the table shows. A setting goes from text through parseValue and a range check
 * to the parameter, and the stored value is read back to detect rounding. State files are checked
 * step by step before the processor sees them.
 */
#include "tools/offline/ParameterSettings.h"

#include "processor/host/PluginProcessor.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace render
{
namespace
{
// A state file is a few kilobytes; anything much larger is not one and is not read into memory.
constexpr juce::int64 largestStateFile = 1 << 20;

// Lists choices or switch positions separated by '|', which other code here relies on:
// describeRange takes a '|' as the sign of named values, and parseValue recognises a switch by the
// exact text "off|on".
juce::String unitOf (const juce::RangedAudioParameter& parameter)
{
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return choice->choices.joinIntoString ("|");
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return "off|on";

    // The processor writes units into some display names only, so the list carries them for all.
    if (const auto* entry = ParameterTable::findEntry (parameter.getParameterID()))
        return ParameterTable::unitOf (entry->readout);
    return {};
}

// Counts how often the step must be multiplied by ten to become whole, up to four times: 0.25 goes
// to 2.5 and then 25, giving 2. The tolerance absorbs float error: a step of 0.1 is stored as
// slightly more than that and would otherwise run on to 4.
int decimalsFor (float step)
{
    auto decimals = 0;
    for (auto scaled = static_cast<double> (step); decimals < 4 && std::abs (scaled - std::round (scaled)) > 1.0e-4;
         scaled *= 10.0)
        ++decimals;
    return decimals;
}

juce::String formatValue (float value, float step)
{
    return juce::String (value, decimalsFor (step));
}

juce::String describeRange (const ParameterInfo& info)
{
    if (info.unit.containsChar ('|'))
    {
        const auto choices = juce::StringArray::fromTokens (info.unit, "|", {});
        return choices.joinIntoString (" or ") + " (or " + formatValue (info.minimum, info.step) + " to "
               + formatValue (info.maximum, info.step) + ")";
    }
    return formatValue (info.minimum, info.step) + " to " + formatValue (info.maximum, info.step)
           + (info.unit == ":1" ? info.unit : " " + info.unit);
}

// The range is already in real units but the default is held normalised, so only the default is
// converted.
ParameterInfo infoOf (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return { parameter.getParameterID(),
             parameter.getName (100),
             range.start,
             range.end,
             range.interval,
             parameter.convertFrom0to1 (parameter.getDefaultValue()),
             unitOf (parameter) };
}

juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

// Decimal text independent of the C locale, whole text or nothing.
std::optional<float> parseNumber (const juce::String& text)
{
    // from_chars rejects a leading plus sign, so one is skipped first. It stops without an error
    // at the first character it cannot use, hence the test against `last`: "12dB" would otherwise
    // pass as 12. It also accepts "inf" and "nan", which the finite check turns away.
    const auto digits = text.toStdString();
    const auto* first = digits.data();
    const auto* last = first + digits.size();
    if (first != last && *first == '+')
        ++first;

    float value = 0.0f;
    const auto [end, error] = std::from_chars (first, last, value);
    if (error != std::errc() || end != last || first == last || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<float> parseValue (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    // Names are tried before numbers, and a choice's value is its index. With choices "2", "4" and
    // "8" the text "4" therefore selects index 1; text that matches no name is read as the index
    // itself.
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        for (int index = 0; index < choice->choices.size(); ++index)
            if (choice->choices[index].equalsIgnoreCase (text))
                return static_cast<float> (index);

    const auto isSwitch = unitOf (parameter) == "off|on";
    if (isSwitch && (text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("true")))
        return 1.0f;
    if (isSwitch && (text.equalsIgnoreCase ("off") || text.equalsIgnoreCase ("false")))
        return 0.0f;

    return parseNumber (text);
}
} // namespace

std::vector<ParameterInfo> describeParameters (juce::AudioProcessor& processor)
{
    std::vector<ParameterInfo> infos;
    for (auto* parameter : processor.getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            infos.push_back (infoOf (*ranged));
    return infos;
}

juce::String formatParameterTable (const std::vector<ParameterInfo>& parameters)
{
    const auto column = [] (const juce::String& text, int width) { return text.paddedRight (' ', width) + "  "; };

    auto table = column ("id", 24) + column ("name", 28) + column ("range", 14) + column ("step", 5)
                 + column ("default", 7) + "unit\n";
    for (const auto& p : parameters)
        table += column (p.id, 24) + column (p.name, 28)
                 + column (formatValue (p.minimum, p.step) + " to " + formatValue (p.maximum, p.step), 14)
                 + column (formatValue (p.step, p.step), 5) + column (formatValue (p.defaultValue, p.step), 7) + p.unit
                 + "\n";
    return table;
}

juce::Result applySetting (juce::AudioProcessor& processor, const Setting& setting, juce::String& note)
{
    note.clear();
    auto* parameter = findParameter (processor, setting.id);
    if (parameter == nullptr)
        return juce::Result::fail ("unknown parameter '" + setting.id + "' (tesk-render --list-params lists them)");

    const auto info = infoOf (*parameter);
    const auto assignment = setting.id + "=" + setting.value;
    const auto value = parseValue (*parameter, setting.value.trim());
    if (! value)
        return juce::Result::fail (assignment + ": '" + setting.value + "' is not a valid value; " + setting.id
                                   + " takes " + describeRange (info));
    // The conversion below would pull an outside value to the nearest end without a word, so it is
    // refused here, before the parameter changes.
    if (*value < info.minimum || *value > info.maximum)
        return juce::Result::fail (assignment + ": out of range; " + setting.id + " takes " + describeRange (info));

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (*value));

    // Converting to the 0 to 1 scale snaps to the step: in a range from 0 with steps of 0.5, a
    // value of 1.3 is stored as 1.5 and noted.
    const auto stored = parameter->convertFrom0to1 (parameter->getValue());
    if (stored != *value)
        note = assignment + " was rounded to " + formatValue (stored, info.step) + " (steps of "
               + formatValue (info.step, info.step) + ")";
    return juce::Result::ok();
}

juce::Result loadState (TESKDynamicsAudioProcessor& processor, const juce::File& file)
{
    // A folder is tested first because existsAsFile is false for it too and would report it as
    // missing.
    if (file.isDirectory())
        return juce::Result::fail ("is a folder, not a saved state");
    if (! file.existsAsFile())
        return juce::Result::fail ("no such file");
    if (file.getSize() == 0)
        return juce::Result::fail ("is empty");
    if (file.getSize() > largestStateFile)
        return juce::Result::fail ("is too large to be a saved state");

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return juce::Result::fail ("cannot be read");

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), static_cast<int> (data.getSize()));
    if (xml == nullptr)
        return juce::Result::fail ("is not a saved plug-in state");
    // setStateInformation returns nothing, so a block of the wrong kind has to be caught before
    // the call for the caller to hear of it.
    if (! xml->hasTagName (processor.parameters.state.getType().toString()))
        return juce::Result::fail ("holds the state of another plug-in");

    processor.setStateInformation (data.getData(), static_cast<int> (data.getSize()));
    return juce::Result::ok();
}

juce::MemoryBlock saveState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace render
