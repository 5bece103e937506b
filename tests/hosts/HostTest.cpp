// Loads the built VST3 and LV2 bundles through the framework's own hosting, as a DAW would,
// and checks them against the in-process processor: parameters, latency, the rendered samples
// of a real recording, and the host's state save and restore.
#include "../HostRenderSettings.h"
#include "processor/host/ParameterIds.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace
{
juce::String vst3Bundle, lv2Bundle, lv2Uri, referenceFile, presetsReferenceFile, vst3PresetsFolder;
juce::String installedFolder, installedVersion;

struct ReferenceParameter
{
    juce::String name;
    juce::String id;
    float renderValue;
    float roundTripValue;
};

struct Reference
{
    std::vector<ReferenceParameter> parameters;
    // With the settings ramping in from the defaults, as a VST3 hears values set after
    // preparation; and started at them, as an LV2 plug-in starts at its ports' first values.
    juce::AudioBuffer<float> output, startedOutput;
};

Reference readReference()
{
    Reference reference;
    juce::FileInputStream in { juce::File (referenceFile) };
    if (in.failedToOpen())
        return reference;
    const auto count = in.readInt();
    for (int i = 0; i < count; ++i)
    {
        ReferenceParameter parameter;
        parameter.name = in.readString();
        parameter.id = in.readString();
        parameter.renderValue = in.readFloat();
        parameter.roundTripValue = in.readFloat();
        reference.parameters.push_back (parameter);
    }
    for (auto* output : { &reference.output, &reference.startedOutput })
    {
        const auto channels = in.readInt();
        const auto samples = in.readInt();
        output->setSize (channels, samples);
        for (int c = 0; c < channels; ++c)
            in.read (output->getWritePointer (c), static_cast<int> (sizeof (float)) * samples);
    }
    return reference;
}

juce::AudioBuffer<float> recording()
{
    juce::WavAudioFormat wav;
    const juce::File file ("/usr/share/sounds/alsa/Front_Center.wav");
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> mono (1, static_cast<int> (reader->lengthInSamples));
    reader->read (&mono, 0, mono.getNumSamples(), 0, true, false);
    juce::AudioBuffer<float> stereo (host_render::channels, mono.getNumSamples());
    for (int c = 0; c < host_render::channels; ++c)
        stereo.copyFrom (c, 0, mono, 0, 0, mono.getNumSamples());
    return stereo;
}

struct HostedFormat
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> makeFormat;
    std::function<juce::String()> identifier;
};

std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format, const juce::String& identifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);
    if (found.isEmpty())
        return {};
    juce::String error;
    auto instance =
        format.createInstanceFromDescription (*found[0], host_render::sampleRate, host_render::blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// The programs a host lists in its preset menu. A VST3 host reads them from the component's
// program list; the framework's own hosting lists only programs that a program-change parameter
// selects, which a plug-in with a single program has none of.
juce::StringArray programNames (juce::AudioPluginInstance& instance)
{
    struct ProgramListReader : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            isVst3 = true;
            Steinberg::Vst::IUnitInfo* unitInfo = nullptr;
            auto* component = client.getIComponentPtr();
            if (component == nullptr
                || component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&unitInfo))
                       != Steinberg::kResultOk
                || unitInfo == nullptr)
                return;

            for (Steinberg::int32 list = 0; list < unitInfo->getProgramListCount(); ++list)
            {
                Steinberg::Vst::ProgramListInfo info {};
                if (unitInfo->getProgramListInfo (list, info) != Steinberg::kResultOk)
                    continue;
                for (Steinberg::int32 program = 0; program < info.programCount; ++program)
                {
                    Steinberg::Vst::String128 name {};
                    unitInfo->getProgramName (info.id, program, name);
                    names.add (juce::String (
                        juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))));
                }
            }
            unitInfo->release();
        }

        bool isVst3 = false;
        juce::StringArray names;
    } reader;

    instance.getExtensions (reader);
    if (! reader.isVst3)
        for (int program = 0; program < instance.getNumPrograms(); ++program)
            reader.names.add (instance.getProgramName (program));
    return reader.names;
}

void prepareStereo (juce::AudioPluginInstance& instance)
{
    instance.enableAllBuses();
    const auto stereo = juce::AudioChannelSet::stereo();
    instance.setBusesLayout ({ { stereo }, { stereo } });
    instance.prepareToPlay (host_render::sampleRate, host_render::blockSize);
    // The plug-in reports its latency while it prepares; the VST3 wrapper passes that on to
    // the host through the message loop, as a DAW's would.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
}

// The plug-in's own parameters in the plug-in's order. The LV2 host lists them by port symbol, in
// its own order, and adds a bypass parameter for the port designated lv2:enabled; the VST3 host
// lists exactly ours, in our order, under numeric identifiers.
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& instance,
                                                           const Reference& reference)
{
    const auto& listed = instance.getParameters();
    const auto byIdentifier = [&] (const juce::String& id) -> juce::AudioProcessorParameter*
    {
        for (auto* parameter : listed)
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                if (const auto hostId = hosted->getParameterID();
                    hostId == id || hostId.endsWith (":" + id) || hostId.endsWith ("#" + id))
                    return parameter;
        return nullptr;
    };

    juce::Array<juce::AudioProcessorParameter*> own;
    for (size_t i = 0; i < reference.parameters.size(); ++i)
        if (auto* parameter = byIdentifier (reference.parameters[i].id))
            own.add (parameter);
    if (own.size() == static_cast<int> (reference.parameters.size()))
        return own;

    // The VST3 host also lists the selector the wrapper adds for the program list, with a step
    // for each program.
    const auto isProgramSelector = [&] (const juce::AudioProcessorParameter& parameter)
    {
        return instance.getNumPrograms() > 1 && parameter.getName (100) == "Program"
               && parameter.getNumSteps() == instance.getNumPrograms();
    };
    own.clear();
    for (auto* parameter : listed)
        if (! isProgramSelector (*parameter))
            own.add (parameter);
    return own;
}

class RealHost : public testing::TestWithParam<HostedFormat>
{
};
} // namespace

TEST_P (RealHost, LoadsRendersLikeTheProcessorAndRestoresItsState)
{
    const auto reference = readReference();
    ASSERT_FALSE (reference.parameters.empty()) << "no reference render at " << referenceFile;
    const auto input = recording();
    ASSERT_EQ (input.getNumSamples(), reference.output.getNumSamples());

    auto format = GetParam().makeFormat();
    auto plugin = instantiate (*format, GetParam().identifier());
    ASSERT_NE (plugin, nullptr) << "cannot load " << GetParam().identifier();
    EXPECT_EQ (plugin->getName(), "TESK Dynamics");
    // The host's preset menu lists the default program by name.
    EXPECT_TRUE (programNames (*plugin).contains ("Default")) << programNames (*plugin).joinIntoString (", ");

    const auto parameters = ownParameters (*plugin, reference);
    ASSERT_EQ (parameters.size(), static_cast<int> (reference.parameters.size())) << [&]
    {
        juce::StringArray names;
        for (auto* parameter : plugin->getParameters())
            names.add (parameter->getName (100) + (parameter == plugin->getBypassParameter() ? " (bypass)" : ""));
        return names.joinIntoString (", ");
    }();
    // The LV2 ports of a control both banks have carry the bank's name in front of the parameter's
    // (hosts such as Audacity tell ports apart by name).
    const auto isLv2 = juce::String (GetParam().name) == "LV2";
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& expected = reference.parameters[static_cast<size_t> (i)];
        const auto bank = expected.id.upToFirstOccurrenceOf ("_", false, false).toUpperCase();
        const auto name = parameters[i]->getName (100);
        if (isLv2 && name.startsWith (bank + " ") && (bank == "VOICE" || bank == "PULSE"))
            ASSERT_EQ (name.fromFirstOccurrenceOf (" ", false, false), expected.name) << i;
        else
            ASSERT_EQ (name, expected.name) << i;
    }

    prepareStereo (*plugin);

    // The same normalised values, set after preparation as in the in-process render.
    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost (reference.parameters[static_cast<size_t> (i)].renderValue);

    auto output = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += host_render::blockSize)
    {
        const auto size = std::min (host_render::blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, size);
        plugin->processBlock (block, midi);
    }
    // The LV2 host reads the latency port once the plug-in has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (plugin->getLatencySamples(), 6);
    plugin->releaseResources();

    const auto& expected = isLv2 ? reference.startedOutput : reference.output;
    int differing = 0, first = -1;
    for (int c = 0; c < output.getNumChannels(); ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            if (output.getSample (c, i) != expected.getSample (c, i))
            {
                if (first < 0)
                    first = i;
                ++differing;
            }
    EXPECT_EQ (differing, 0) << "first difference at sample " << first;

    // Save through the host with every parameter moved, restore into a fresh instance. The values
    // move on a prepared plug-in, as in a session: the framework's LV2 host takes its control
    // ports back from the state it saves and restores on every prepare, so a value set before
    // preparing, which no run has handed to the plug-in yet, would be lost there.
    // LV2 hands parameter changes to the plug-in with its next run.
    const auto runOnce = [&] (juce::AudioPluginInstance& instance, bool moveParameters)
    {
        prepareStereo (instance);
        if (moveParameters)
            for (int i = 0; i < parameters.size(); ++i)
                parameters[i]->setValueNotifyingHost (reference.parameters[static_cast<size_t> (i)].roundTripValue);
        juce::AudioBuffer<float> silence (host_render::channels, host_render::blockSize);
        silence.clear();
        instance.processBlock (silence, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    };
    runOnce (*plugin, true);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto restored = instantiate (*format, GetParam().identifier());
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // An LV2 plug-in tells its host about restored values from its next run.
    runOnce (*restored, false);
    const auto restoredParameters = ownParameters (*restored, reference);
    ASSERT_EQ (restoredParameters.size(), static_cast<int> (reference.parameters.size()));
    for (int i = 0; i < restoredParameters.size(); ++i)
        EXPECT_NEAR (restoredParameters[i]->getValue(), reference.parameters[static_cast<size_t> (i)].roundTripValue,
                     1.0e-6f)
            << reference.parameters[static_cast<size_t> (i)].name;
}

struct PresetReference
{
    juce::String name;
    std::vector<float> values; // normalised, in the plug-in's order
};

std::vector<PresetReference> readPresetReferences()
{
    std::vector<PresetReference> presets;
    juce::FileInputStream in { juce::File (presetsReferenceFile) };
    if (in.failedToOpen())
        return presets;
    const auto count = in.readInt();
    for (int p = 0; p < count; ++p)
    {
        PresetReference preset { in.readString(), {} };
        const auto values = in.readInt();
        for (int i = 0; i < values; ++i)
            preset.values.push_back (in.readFloat());
        presets.push_back (preset);
    }
    return presets;
}

// Applies a .vstpreset file as a VST3 host does when the user picks it.
bool loadVst3PresetFile (juce::AudioPluginInstance& instance, const juce::File& file)
{
    struct PresetLoader : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
        juce::MemoryBlock data;
        bool loaded = false;
    } loader;
    if (! file.loadFileAsData (loader.data))
        return false;
    instance.getExtensions (loader);
    return loader.loaded;
}

// Each factory preset, picked from the LV2 host's preset menu or loaded from its .vstpreset file,
// gives exactly the values the processor holds for it.
TEST_P (RealHost, FactoryPresetsLoadWithTheirValues)
{
    const auto presets = readPresetReferences();
    ASSERT_GE (presets.size(), 10u) << "no preset reference at " << presetsReferenceFile;
    const auto reference = readReference();
    ASSERT_FALSE (reference.parameters.empty()) << "no reference render at " << referenceFile;

    auto format = GetParam().makeFormat();
    auto plugin = instantiate (*format, GetParam().identifier());
    ASSERT_NE (plugin, nullptr);
    const auto isVst3 = juce::String (GetParam().name) == "VST3";
    const auto menu = programNames (*plugin);
    prepareStereo (*plugin);

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name);
        ASSERT_EQ (preset.values.size(), reference.parameters.size());
        // The VST3 host's menu lists the presets too, as programs (Ardour's test chooses them).
        const auto program = menu.indexOf (preset.name);
        ASSERT_GE (program, 0) << "not in the host's preset menu: " << menu.joinIntoString (", ");
        if (isVst3)
        {
            ASSERT_TRUE (
                loadVst3PresetFile (*plugin, juce::File (vst3PresetsFolder).getChildFile (preset.name + ".vstpreset")));
        }
        else
        {
            plugin->setCurrentProgram (program);
        }

        // LV2 tells its host about restored values from its next run, and the host takes them
        // in on its message thread.
        for (int run = 0; run < 2; ++run)
        {
            juce::AudioBuffer<float> silence (host_render::channels, host_render::blockSize);
            silence.clear();
            juce::MidiBuffer midi;
            plugin->processBlock (silence, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        }

        const auto parameters = ownParameters (*plugin, reference);
        ASSERT_EQ (parameters.size(), static_cast<int> (reference.parameters.size()));
        for (int i = 0; i < parameters.size(); ++i)
            EXPECT_NEAR (parameters[i]->getValue(), preset.values[static_cast<size_t> (i)], 1.0e-6f)
                << reference.parameters[static_cast<size_t> (i)].name;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Bundles, RealHost,
    testing::Values (
        HostedFormat { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, [] { return vst3Bundle; } },
        HostedFormat { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, [] { return lv2Uri; } }),
    [] (const testing::TestParamInfo<HostedFormat>& hosted) { return std::string (hosted.param.name); });

// A host's content scale reaches the window once, through the framework's VST3 wrapper: the view
// the host is asked for is the layout times the host's scale times the user's chosen size, not
// that again times a scale.
TEST (RealHostVst3, ContentScaleTimesTheUsersSizeGivesTheView)
{
    juce::VST3PluginFormat format;
    auto plugin = instantiate (format, vst3Bundle);
    ASSERT_NE (plugin, nullptr) << "cannot load " << vst3Bundle;

    // main gives the process an empty home, whose configuration folder the plug-in reads.
    const auto settings = juce::File ("~/.config/TESK Dynamics/window.settings");
    for (const auto userPercent : { 100, 150 })
    {
        SCOPED_TRACE (userPercent);
        ASSERT_TRUE (settings.getParentDirectory().createDirectory());
        ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                               "  <VALUE name=\"format\" val=\"1\"/>\n"
                                               "  <VALUE name=\"windowSizePercent\" val=\""
                                               + juce::String (userPercent) + "\"/>\n</PROPERTIES>\n"));

        std::unique_ptr<juce::AudioProcessorEditor> view (plugin->createEditorIfNeeded());
        ASSERT_NE (view, nullptr);
        for (const auto hostScale : { 1.0f, 2.0f, 1.5f, 1.0f })
        {
            view->setScaleFactor (hostScale);
            const auto scale = hostScale * static_cast<float> (userPercent) / 100.0f;
            EXPECT_EQ (view->getWidth(), juce::roundToInt (840 * scale)) << hostScale;
            EXPECT_EQ (view->getHeight(), juce::roundToInt (560 * scale)) << hostScale;
        }
    }
    settings.getParentDirectory().deleteRecursively();
}

// An installed copy, found as a DAW finds it: through the framework's default VST3 search path,
// with nothing under the user's home (main gives the process an empty one).
TEST (InstalledVst3, IsFoundInTheSystemFolderAndLoads)
{
    juce::VST3PluginFormat format;
    const auto files = format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true, false);
    juce::OwnedArray<juce::PluginDescription> ours;
    for (const auto& file : files)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, file);
        for (auto* description : found)
            if (description->name == "TESK Dynamics")
                ours.add (new juce::PluginDescription (*description));
    }
    ASSERT_EQ (ours.size(), 1) << "VST3 files on the default search path: " << files.joinIntoString (", ");
    EXPECT_TRUE (ours[0]->fileOrIdentifier.startsWith (installedFolder + "/")) << ours[0]->fileOrIdentifier;
    EXPECT_EQ (ours[0]->version, installedVersion);

    juce::String error;
    auto plugin =
        format.createInstanceFromDescription (*ours[0], host_render::sampleRate, host_render::blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    // Ours, then the selector the wrapper adds for the program list (the factory presets).
    ASSERT_EQ (plugin->getParameters().size(), ParameterIds::numParameters + 1);
    EXPECT_EQ (plugin->getParameters().getLast()->getName (100), "Program");
    prepareStereo (*plugin);
    EXPECT_EQ (plugin->getLatencySamples(), 6);
    plugin->releaseResources();
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const auto installedMode = argc == 4 && juce::String (argv[1]) == "--installed";
    if (argc != 7 && ! installedMode)
    {
        std::cerr << "usage: " << argv[0]
                  << " <VST3 binary> <LV2 bundle> <LV2 URI> <reference render> <preset values> <VST3 presets>\n"
                  << "       " << argv[0] << " --installed <VST3 system folder> <version>\n";
        return 2;
    }

    const auto home = juce::File::createTempFile ("tesk-host-home");
    auto filter = std::string (testing::GTEST_FLAG (filter));
    if (installedMode)
    {
        installedFolder = argv[2];
        installedVersion = argv[3];
        filter = "InstalledVst3.*";
        // An empty home: a copy in ~/.vst3 (where scripts/run.sh installs) must not be the one found.
        home.createDirectory();
    }
    else
    {
        // The bundle is the folder around the plug-in's binary.
        auto bundle = juce::File (argv[1]);
        while (bundle.exists() && ! bundle.hasFileExtension (".vst3") && bundle != bundle.getParentDirectory())
            bundle = bundle.getParentDirectory();
        vst3Bundle = bundle.getFullPathName();
        lv2Bundle = argv[2];
        lv2Uri = argv[3];
        referenceFile = argv[4];
        presetsReferenceFile = argv[5];
        vst3PresetsFolder = argv[6];
        // The check of an installed copy runs only when asked for.
        filter += filter.find ('-') == std::string::npos ? "-InstalledVst3.*" : ":InstalledVst3.*";

        // The framework's LV2 host scans only ~/.lv2 and the system folders: a private home holding
        // just this bundle makes sure it is the one loaded.
        home.getChildFile (".lv2").createDirectory();
        if (! juce::File (lv2Bundle).copyDirectoryTo (
                home.getChildFile (".lv2").getChildFile (juce::File (lv2Bundle).getFileName())))
            return 2;
    }
    testing::GTEST_FLAG (filter) = filter;
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // The window size a user chose lives in the configuration folder; none is chosen here.
    unsetenv ("XDG_CONFIG_HOME");

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
