// The port names of our own LV2 bundle as hosts read them through lilv. Audacity keys an LV2
// effect's settings (its dialog's values, macros, the last settings used) by port name, so two
// ports of one name share one value there: each name has to be one port's only.
#include "formats/lv2/Ports.h"

#include <lilv/lilv.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

TEST (Lv2PortNames, EveryPortOfEachPluginHasANameOfItsOwn)
{
    auto* world = lilv_world_new();
    auto* bundle = lilv_new_file_uri (world, nullptr, TESK_LV2_BUNDLE "/");
    lilv_world_load_bundle (world, bundle);
    lilv_node_free (bundle);

    const struct
    {
        const char* uri;
        uint32_t channels;
    } plugins[] = { { lv2ports::stereoUri, 2 }, { lv2ports::monoUri, 1 } };

    for (const auto& [uri, channels] : plugins)
    {
        SCOPED_TRACE (uri);
        auto* uriNode = lilv_new_uri (world, uri);
        const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
        lilv_node_free (uriNode);
        ASSERT_NE (plugin, nullptr);

        std::map<std::string, std::string> symbolByName;
        for (uint32_t index = 0; index < lilv_plugin_get_num_ports (plugin); ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            auto* nameNode = lilv_port_get_name (plugin, port);
            ASSERT_NE (nameNode, nullptr) << symbol;
            const std::string name = lilv_node_as_string (nameNode);
            lilv_node_free (nameNode);

            const auto [taken, isNew] = symbolByName.emplace (name, symbol);
            EXPECT_TRUE (isNew) << symbol << " and " << taken->second << " are both named \"" << name << "\"";
        }
        EXPECT_EQ (symbolByName.size(), lv2ports::numPorts (channels));
    }
    lilv_world_free (world);
}
