#pragma once

#include "tools/offline/ParameterSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace render
{
// A factory preset: a complete state made of the defaults and the settings it names.
struct Preset
{
    juce::String name;
    juce::String about;
    std::vector<Setting> settings;
};

// The text of resources/presets/factory-presets.txt, compiled in.
extern const char* const factoryPresetText;

// Reads a preset file: "[Name]" starts a preset, "about: ..." describes it, "id = value" sets a
// parameter in its own units; blank lines and lines starting with # are skipped. A line that is
// none of these, a setting outside a preset, a preset without an about line or a name given
// twice fails with a message naming the line.
juce::Result parsePresets (const juce::String& text, std::vector<Preset>& presets);

// The factory presets in file order; the compiled-in file is checked by the tests.
const std::vector<Preset>& factoryPresets();

// Matches the name ignoring case, spaces and hyphens, so "podcast-voice" finds "Podcast Voice".
const Preset* findFactoryPreset (const juce::String& name);

// Every parameter back to its default, then the preset's settings in order.
juce::Result applyPreset (juce::AudioProcessor& processor, const Preset& preset);

juce::String formatPresetList();
} // namespace render
