// Writes the factory presets as each plug-in format keeps presets:
//   tesk-presets --lv2 BUNDLE URI   presets.ttl in the LV2 bundle, listed in its manifest.ttl
//   tesk-presets --vst3 FOLDER      one .vstpreset file per preset
// Each preset is the processor's state after the preset is applied, stored as the format's
// wrapper stores a state, so a host loads it as it would load one of its own.
#include "processor/host/PluginProcessor.h"
#include "tools/offline/FactoryPresets.h"

#include <iostream>

namespace
{
// Everything below this line in manifest.ttl is ours; the framework writes the lines above it.
const char* const manifestMarker = "# Factory presets, written by tesk-presets";

juce::String presetUri (const juce::String& pluginUri, const render::Preset& preset)
{
    return pluginUri + ":preset-"
           + preset.name.toLowerCase().replaceCharacters (" ", "-").retainCharacters (
               "abcdefghijklmnopqrstuvwxyz0123456789-");
}

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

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

bool writeLv2 (const juce::File& bundle, const juce::String& pluginUri)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    if (! manifest.existsAsFile())
    {
        std::cerr << "tesk-presets: no manifest.ttl in " << bundle.getFullPathName() << "\n";
        return false;
    }

    const juce::String prefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    auto listing = juce::String (manifestMarker) + "\n\n";
    // The key each preset's state sits under, declared so that the bundle's Turtle defines every
    // property it uses.
    auto presets = prefixes + "<" + pluginUri
                   + ":StateString>\n\ta rdf:Property ;\n\trdfs:label \"TESK Dynamics state\" ;\n"
                     "\trdfs:comment \"The plug-in's whole state, as its LV2 wrapper stores it.\" .\n\n";

    for (const auto& preset : render::factoryPresets())
    {
        juce::MemoryBlock state;
        if (! stateOf (preset, state))
            return false;

        const auto uri = "<" + presetUri (pluginUri, preset) + ">";
        listing +=
            uri + "\n\ta pset:Preset ;\n\tlv2:appliesTo <" + pluginUri + "> ;\n\trdfs:seeAlso <presets.ttl> .\n\n";
        // The LV2 wrapper keeps a state as its own base64 text under this key.
        presets += uri + "\n\ta pset:Preset ;\n\tlv2:appliesTo <" + pluginUri + "> ;\n\trdfs:label "
                   + turtleString (preset.name) + " ;\n\trdfs:comment " + turtleString (preset.about)
                   + " ;\n\tstate:state [\n\t\t<" + pluginUri + ":StateString> "
                   + turtleString (state.toBase64Encoding()) + "\n\t] .\n\n";
    }

    // Written again after every link of the bundle, which rewrites the framework's part.
    const auto framework = manifest.loadFileAsString().upToFirstOccurrenceOf (manifestMarker, false, false);
    return manifest.replaceWithText (framework.trimEnd() + "\n\n" + listing)
           && bundle.getChildFile ("presets.ttl").replaceWithText (presets);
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
    if (arguments.size() == 3 && arguments[0] == "--lv2")
        return writeLv2 (here.getChildFile (arguments[1]), arguments[2]) ? 0 : 1;
    if (arguments.size() == 2 && arguments[0] == "--vst3")
        return writeVst3 (here.getChildFile (arguments[1])) ? 0 : 1;

    std::cerr << "usage: tesk-presets --lv2 BUNDLE URI | --vst3 FOLDER\n";
    return 2;
}
