#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class TESKDynamicsAudioProcessor;

namespace render
{
// One parameter assignment in real units, as typed: "voice_threshold" and "-20".
struct Setting
{
    juce::String id;
    juce::String value;
};

// What --list-params shows of one parameter, in real units.
struct ParameterInfo
{
    juce::String id;
    juce::String name;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float step = 0.0f;
    float defaultValue = 0.0f;
    juce::String unit;
};

// All parameters in the order the host sees them.
std::vector<ParameterInfo> describeParameters (juce::AudioProcessor& processor);

juce::String formatParameterTable (const std::vector<ParameterInfo>& parameters);

// Sets one parameter from text in real units. A switch also takes on/off, a choice its text. An
// unknown id, a malformed value or one outside the range fails with a message naming the id and
// its range. `note` says when the value was rounded to the parameter's step.
juce::Result applySetting (juce::AudioProcessor& processor, const Setting& setting, juce::String& note);

// Loads a block saved by a host or by --save-state. A file that is not such a block fails and
// leaves every parameter unchanged.
juce::Result loadState (TESKDynamicsAudioProcessor& processor, const juce::File& file);

juce::MemoryBlock saveState (juce::AudioProcessor& processor);
} // namespace render
