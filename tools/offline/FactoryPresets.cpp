/*
 * Parses a text of named presets into lists of settings, finds one by a loosely matched name and
 * applies it to a processor. The built-in text goes through the same parser on first use, and
 * lookup and listing then share the parsed list. Applying a preset resets the parameters first and
 * leaves parsing and range checks to applySetting.
 */
#include "tools/offline/FactoryPresets.h"

#include "tools/offline/ParameterSettings.h"

namespace render
{
namespace
{
// The key that names are compared by, for duplicates and lookup alike: lower case without spaces,
// hyphens or underscores, so "Podcast Voice" and "podcast_voice" both become "podcastvoice".
juce::String simplified (const juce::String& name)
{
    return name.toLowerCase().removeCharacters (" -_");
}
} // namespace

juce::Result parsePresets (const juce::String& text, std::vector<Preset>& presets)
{
    presets.clear();
    const auto lines = juce::StringArray::fromLines (text);
    const auto fail = [&] (int index, const juce::String& why)
    { return juce::Result::fail ("line " + juce::String (index + 1) + ": " + why); };

    for (int index = 0; index < lines.size(); ++index)
    {
        const auto line = lines[index].trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        if (line.startsWithChar ('[') && line.endsWithChar (']'))
        {
            const auto name = line.substring (1, line.length() - 1).trim();
            if (name.isEmpty())
                return fail (index, "a preset needs a name");
            for (const auto& preset : presets)
                if (simplified (preset.name) == simplified (name))
                    return fail (index, "'" + name + "' is named twice");
            // A preset is complete only when the next header arrives, so a missing about line is
            // reported at that header's line; the check after the loop covers the last preset.
            if (! presets.empty() && presets.back().about.isEmpty())
                return fail (index, "'" + presets.back().name + "' has no about line");
            presets.push_back ({ name, {}, {} });
            continue;
        }

        if (presets.empty())
            return fail (index, "'" + line + "' comes before the first [Name]");

        if (line.startsWith ("about:"))
        {
            presets.back().about = line.fromFirstOccurrenceOf ("about:", false, false).trim();
            continue;
        }

        // Both halves split at the first '=', so a value may itself contain one.
        const auto id = line.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();
        if (! line.containsChar ('=') || id.isEmpty() || value.isEmpty())
            return fail (index, "'" + line + "' is not a setting; write it as id = value");
        presets.back().settings.push_back ({ id, value });
    }

    if (! presets.empty() && presets.back().about.isEmpty())
        return juce::Result::fail ("'" + presets.back().name + "' has no about line");
    return juce::Result::ok();
}

const std::vector<Preset>& factoryPresets()
{
    // Built once and never changed, so pointers into it from findFactoryPreset stay valid until
    // exit. A parse failure gives an empty list, not the presets read before the bad line.
    static const std::vector<Preset> presets = []
    {
        std::vector<Preset> parsed;
        if (parsePresets (factoryPresetText, parsed).failed())
            parsed.clear();
        return parsed;
    }();
    return presets;
}

const Preset* findFactoryPreset (const juce::String& name)
{
    for (const auto& preset : factoryPresets())
        if (simplified (preset.name) == simplified (name))
            return &preset;
    return nullptr;
}

juce::Result applyPreset (juce::AudioProcessor& processor, const Preset& preset)
{
    // A preset may name only some parameters, so without this reset the others would keep values
    // from an earlier state. Both calls use the normalised 0 to 1 scale.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    for (const auto& setting : preset.settings)
    {
        // A value between steps is only ever float rounding here: the tests hold every preset
        // value to its parameter's grid.
        juce::String unusedNote;
        if (const auto applied = applySetting (processor, setting, unusedNote); applied.failed())
            return juce::Result::fail ("preset '" + preset.name + "': " + applied.getErrorMessage());
    }
    return juce::Result::ok();
}

juce::String formatPresetList()
{
    juce::String list;
    for (const auto& preset : factoryPresets())
        list += preset.name.paddedRight (' ', 24) + preset.about + "\n";
    return list;
}
} // namespace render
