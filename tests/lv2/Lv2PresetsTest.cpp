// The presets of our own LV2 bundle as a host applies them: lilv reads each one's port values,
// and they must be exactly, to the bit, the values the processor holds after tesk-render's
// --preset of the same name (Default: a processor as made).
#include "formats/lv2/Ports.h"
#include "processor/host/PluginProcessor.h"
#include "tools/offline/FactoryPresets.h"

#include <lilv/lilv.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Ids are the position in uris plus one, because LV2 reserves 0 for "no URID": the first URI gets
// 1, the second 2, and a repeated URI gets its earlier id again. The feature holds this as its
// handle, so an object has to stay where it was made; a copy's feature would still point at the
// original.
struct UridMap
{
    std::vector<std::string> uris;
    LV2_URID_Map feature { this,
                           [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
                           {
                               auto& self = *static_cast<UridMap*> (handle);
                               for (size_t i = 0; i < self.uris.size(); ++i)
                                   if (self.uris[i] == uri)
                                       return static_cast<LV2_URID> (i + 1);
                               self.uris.emplace_back (uri);
                               return static_cast<LV2_URID> (self.uris.size());
                           } };
};

// Frees the world in its destructor because a failing ASSERT returns from the test at once and
// would skip a call at its end.
struct World
{
    LilvWorld* world = lilv_world_new();
    ~World() { lilv_world_free (world); }
};

// Each preset of a plug-in, by label: every port symbol and the value lilv applies to it.
std::map<std::string, std::map<std::string, float>> presetsOf (LilvWorld* world, UridMap& urids, const char* uri)
{
    std::map<std::string, std::map<std::string, float>> presets;
    auto* uriNode = lilv_new_uri (world, uri);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    lilv_node_free (uriNode);
    // An unknown plug-in gives an empty map, which the caller's size check reports as a failure.
    if (plugin == nullptr)
        return presets;

    auto* presetClass = lilv_new_uri (world, "http://lv2plug.in/ns/ext/presets#Preset");
    auto* label = lilv_new_uri (world, LILV_NS_RDFS "label");
    auto* related = lilv_plugin_get_related (plugin, presetClass);
    LILV_FOREACH (nodes, i, related)
    {
        const auto* preset = lilv_nodes_get (related, i);
        // The label and the port values may sit in a file that the manifest only refers to, so the
        // resource is loaded before either is looked up.
        lilv_world_load_resource (world, preset);
        auto* labels = lilv_world_find_nodes (world, preset, label, nullptr);
        // The text belongs to labels, so it is copied into a string before they are freed.
        const std::string name = labels != nullptr && lilv_nodes_size (labels) > 0
                                     ? lilv_node_as_string (lilv_nodes_get_first (labels))
                                     : "";
        lilv_nodes_free (labels);

        auto* state = lilv_state_new_from_world (world, &urids.feature, preset);
        if (state == nullptr)
            continue;
        // Two presets of one label would share this entry, leaving the map one short of the count
        // the test expects.
        auto& values = presets[name];
        // lilv takes a plain function pointer, so the lambda captures nothing and the map to fill
        // travels through userData.
        lilv_state_emit_port_values (
            state,
            [] (const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
            {
                (void)type;
                // A value of another size is left out, and the test then misses its symbol. The
                // bytes are copied because the untyped pointer promises no alignment for a float.
                if (size == sizeof (float))
                {
                    float v;
                    std::memcpy (&v, value, sizeof v);
                    (*static_cast<std::map<std::string, float>*> (userData))[symbol] = v;
                }
            },
            &values);
        lilv_state_free (state);
    }
    // The preset nodes belong to this collection, so it is freed only after the loop.
    lilv_nodes_free (related);
    lilv_node_free (label);
    lilv_node_free (presetClass);
    return presets;
}

// A null preset stands for Default. The map is keyed by parameter ID, which has to equal the port
// symbol, and holds values in the parameter's own units, not 0 to 1.
std::map<std::string, float> rendererValues (const render::Preset* preset)
{
    TESKDynamicsAudioProcessor processor;
    if (preset != nullptr)
    {
        // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void.
        EXPECT_TRUE (render::applyPreset (processor, *preset).wasOk());
    }
    std::map<std::string, float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->getParameterID().toStdString()] =
                processor.parameters.getRawParameterValue (ranged->getParameterID())->load();
    return values;
}
} // namespace

TEST (Lv2Presets, LilvAppliesExactlyTheRenderersSettingsInBothPlugins)
{
    World world;
    auto* bundle = lilv_new_file_uri (world.world, nullptr, TESK_LV2_BUNDLE "/");
    lilv_world_load_specifications (world.world);
    lilv_world_load_bundle (world.world, bundle);
    lilv_node_free (bundle);
    UridMap urids;

    for (const auto* uri : { lv2ports::stereoUri, lv2ports::monoUri })
    {
        SCOPED_TRACE (uri);
        const auto presets = presetsOf (world.world, urids, uri);
        // The extra one is Default, which is not among the factory presets.
        ASSERT_EQ (presets.size(), render::factoryPresets().size() + 1);

        std::vector<std::pair<std::string, const render::Preset*>> expected { { "Default", nullptr } };
        for (const auto& preset : render::factoryPresets())
            expected.emplace_back (preset.name.toStdString(), &preset);

        for (const auto& [name, preset] : expected)
        {
            SCOPED_TRACE (name);
            const auto found = presets.find (name);
            ASSERT_NE (found, presets.end());
            const auto want = rendererValues (preset);
            ASSERT_EQ (want.size(), 30u);
            // The loop below finds missing symbols only; this size check also catches a port value
            // that no parameter has, for example 31 applied against 30 wanted.
            EXPECT_EQ (found->second.size(), want.size());
            for (const auto& [symbol, value] : want)
            {
                const auto applied = found->second.find (symbol);
                ASSERT_NE (applied, found->second.end()) << symbol;
                // To the bit: the same float, not one that prints alike.
                EXPECT_EQ (std::memcmp (&applied->second, &value, sizeof value), 0)
                    << symbol << ": lilv applies " << applied->second << ", the renderer holds " << value;
            }
        }
    }
}
