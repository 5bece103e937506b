// Writes the factory presets as VST3 hosts keep presets:
//   tesk-presets --vst3 FOLDER      one .vstpreset file per preset
// Each preset is the processor's state after the preset is applied, stored as the framework's
// VST3 wrapper stores a state, so a host loads it as it would load one of its own. (The LV2
// bundle's presets are port values, written with the rest of its Turtle.)
#include "processor/host/PluginProcessor.h"
#include "tools/offline/FactoryPresets.h"

#include <iostream>

namespace
{
bool stateOf (const render::Preset& preset, juce::MemoryBlock& state)
{
    TESKDynamicsAudioProcessor processor;
    if (const auto applied = render::applyPreset (processor, preset); applied.failed())
    {
        std::cerr << "tesk-presets: " << applied.getErrorMessage() << "\n";
        return false;
    }
    processor.getStateInformation (state);
    return true;
}

// The .vstpreset container: a header naming the component class, the component's state as a
// chunk, and the list of chunks at the end. Little-endian throughout.
juce::MemoryBlock vstPreset (const juce::MemoryBlock& processorState)
{
    // The VST3 wrapper's component class, as its factory registers it.
    const auto hex = [] (juce::uint32 word)
    { return juce::String::toHexString (static_cast<juce::int64> (word)).paddedLeft ('0', 8).toUpperCase(); };
    const auto classId = hex (0xABCDEF01u) + hex (0x9182FAEBu)
                         + hex (static_cast<juce::uint32> (JucePlugin_ManufacturerCode))
                         + hex (static_cast<juce::uint32> (JucePlugin_PluginCode));

    // The wrapper appends an empty private section and its marker to the processor's state.
    juce::MemoryOutputStream componentState;
    componentState.write (processorState.getData(), processorState.getSize());
    componentState.writeInt64 (0);
    componentState.writeInt64 (0);
    componentState << "JUCEPrivateData";

    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    juce::MemoryOutputStream file;
    file << "VST3";
    file.writeInt (1);
    file << classId;
    file.writeInt64 (headerSize + static_cast<juce::int64> (componentState.getDataSize()));
    file.write (componentState.getData(), componentState.getDataSize());
    file << "List";
    file.writeInt (1);
    file << "Comp";
    file.writeInt64 (headerSize);
    file.writeInt64 (static_cast<juce::int64> (componentState.getDataSize()));
    return file.getMemoryBlock();
}

bool writeVst3 (const juce::File& folder)
{
    if (! folder.createDirectory())
    {
        std::cerr << "tesk-presets: cannot create " << folder.getFullPathName() << "\n";
        return false;
    }
    for (const auto& preset : render::factoryPresets())
    {
        juce::MemoryBlock state;
        if (! stateOf (preset, state))
            return false;
        const auto data = vstPreset (state);
        if (! folder.getChildFile (preset.name + ".vstpreset").replaceWithData (data.getData(), data.getSize()))
            return false;
    }
    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::CharPointer_UTF8 (argv[i]));

    std::vector<render::Preset> parsed;
    if (const auto result = render::parsePresets (render::factoryPresetText, parsed); result.failed())
    {
        std::cerr << "tesk-presets: factory-presets.txt: " << result.getErrorMessage() << "\n";
        return 1;
    }

    const auto here = juce::File::getCurrentWorkingDirectory();
    if (arguments.size() == 2 && arguments[0] == "--vst3")
        return writeVst3 (here.getChildFile (arguments[1])) ? 0 : 1;

    std::cerr << "usage: tesk-presets --vst3 FOLDER\n";
    return 2;
}
