// Saves and restores an LV2 state through lilv, as a host does:
//   lv2-state-fixture write BUNDLE URI FOLDER   sets FOLDER/values.txt through the plug-in's
//                                               control messages and saves its state there
//   lv2-state-fixture check BUNDLE URI FOLDER   restores FOLDER's state and checks that every
//                                               parameter holds the listed value or its default
// No framework code is linked here: a second copy of it in the process of a plug-in built on it
// would share the plug-in's exported symbols. The fixture is written once, by the plug-in of the version it is named
// after, and kept: it stands for the sessions users saved with that version.
#include "StateFixtures.h"
#include "formats/lv2/FrameworkState.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The frames in every run() call, also the length of each audio buffer and the maximum block
// length announced to the plug-in.
constexpr uint32_t blockSize = 512;
constexpr double sampleRate = 48000.0;

struct UridMap
{
    std::vector<std::string> uris;

    LV2_URID map (const char* uri)
    {
        // A known URI keeps its id, so ids stay the same for the whole process: the third new URI
        // gets 3 and gets 3 again when asked later. No id is 0, which LV2 reserves.
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    const char* unmap (LV2_URID urid) const
    {
        // Id 0 and ids not handed out yet give null; id 1 is uris[0].
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }
};

// The features a plug-in is instantiated, saved and restored with. Its members point at one
// another (map at urids, options at maxBlock, features at the feature members), so a Host must not
// be copied or moved, and it has to outlive each Instance that refers to it.
struct Host
{
    UridMap urids;
    LV2_URID_Map map { &urids,
                       [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmap { &urids, [] (LV2_URID_Unmap_Handle h, LV2_URID urid)
                           { return static_cast<UridMap*> (h)->unmap (urid); } };
    // The option below carries a pointer to this value, not the value, so it has to be a member of
    // the type and size announced there.
    int32_t maxBlock = static_cast<int32_t> (blockSize);
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature { LV2_URID__map, &map };
    LV2_Feature unmapFeature { LV2_URID__unmap, &unmap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::vector<const LV2_Feature*> features;

    Host()
    {
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__maxBlockLength),
                             sizeof (int32_t), map.map (map.handle, LV2_ATOM__Int), &maxBlock });
        // An option with key 0 and a null value ends the array, as LV2 requires.
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        // Taken only after both options are in, because a growing vector moves its elements and
        // would leave this pointer stale.
        optionsFeature.data = options.data();
        // The list has no count; the null pointer ends it.
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
    }
};

std::string trimmed (const std::string& text)
{
    // " gain \r" becomes "gain": the carriage return is cut at the end so that files with Windows
    // line ends read alike. Text of blanks alone gives an empty string.
    const auto first = text.find_first_not_of (" \t");
    const auto last = text.find_last_not_of (" \t\r");
    return first == std::string::npos ? std::string() : text.substr (first, last - first + 1);
}

// "id = value" lines; # starts a comment.
std::map<std::string, float> readValues (const std::string& path)
{
    std::map<std::string, float> values;
    std::ifstream file (path);
    std::string line;
    while (std::getline (file, line))
    {
        // The line is split at its first equals sign. Lines without one are skipped, as are those
        // whose first character after blanks is #. If an id appears twice, the later value
        // replaces the earlier.
        const auto equals = line.find ('=');
        if (trimmed (line).rfind ('#', 0) == 0 || equals == std::string::npos)
            continue;
        values[trimmed (line.substr (0, equals))] = std::stof (trimmed (line.substr (equals + 1)));
    }
    return values;
}

// The processor's state is the framework's binary XML: "VC2!", a 32-bit size, then XML text with
// a <PARAM id="..." value="..."/> for each parameter. Hosts got it as such or as base64 text.
std::optional<std::map<std::string, double>> parametersIn (const std::string& value)
{
    // Text that does not start with the marker is tried as base64. If that fails, bytes stays as
    // it was and the second marker check returns nullopt, which tells the caller to try another
    // property.
    auto bytes = value;
    if (value.rfind ("VC2!", 0) != 0)
        if (const auto decoded = lv2state::decodeFrameworkBase64 (value))
            bytes = std::string (decoded->begin(), decoded->end());
    if (bytes.rfind ("VC2!", 0) != 0)
        return std::nullopt;
    std::map<std::string, double> parameters;
    const std::string open = "<PARAM id=\"";
    // The tags are searched for directly in the bytes, so the size after the marker is not needed.
    // With <PARAM id="x" value="0.5"/>, the id starts 11 characters after the tag and ends at the
    // next quote; the number starts 7 characters after value=" was found, and strtod stops at the
    // closing quote, giving x = 0.5. A tag cut short makes the whole result nullopt.
    for (auto at = bytes.find (open); at != std::string::npos; at = bytes.find (open, at + 1))
    {
        const auto idStart = at + open.size();
        const auto idEnd = bytes.find ('"', idStart);
        const auto valueStart = bytes.find ("value=\"", idEnd);
        if (idEnd == std::string::npos || valueStart == std::string::npos)
            return std::nullopt;
        parameters[bytes.substr (idStart, idEnd - idStart)] = std::strtod (bytes.c_str() + valueStart + 7, nullptr);
    }
    return parameters;
}

// A plug-in of the framework's LV2 client, running, with its ports connected.
struct Instance
{
    // The constructor instantiates, connects, activates and opens a message sequence; set() then
    // adds messages to it, and run() closes it, processes one block and opens the next. If
    // instantiation fails, instance stays null and nothing else is set up, so callers check it
    // before using any method.
    Host& host;
    LilvInstance* instance = nullptr;
    const LilvPlugin* plugin = nullptr;
    // One buffer for each port index, whatever the port's kind, so a port's index finds its buffer
    // directly. The plug-in keeps pointers into audio and controls, so neither may be resized once
    // the ports are connected.
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    // LV2 requires atoms to be aligned to 64 bits.
    alignas (8) std::array<uint8_t, 1 << 16> atomIn {};
    alignas (8) std::array<uint8_t, 1 << 16> atomOut {};
    LV2_Atom_Forge forge {};
    LV2_Atom_Forge_Frame sequence {};

    Instance (LilvWorld* world, Host& h, const LilvPlugin* p) : host (h), plugin (p)
    {
        instance = lilv_plugin_instantiate (plugin, sampleRate, host.features.data());
        if (instance == nullptr)
            return;
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        audio.assign (numPorts, std::vector<float> (blockSize, 0.0f));
        controls.assign (numPorts, 0.0f);
        std::vector<float> defaults (numPorts, 0.0f);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        // Whatever is neither an audio nor an atom port is connected as a single float. Atom
        // inputs read atomIn, the buffer the forge writes to, and atom outputs write to atomOut.
        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            if (lilv_port_is_a (plugin, port, audioClass))
                lilv_instance_connect_port (instance, index, audio[index].data());
            else if (lilv_port_is_a (plugin, port, atomClass))
                lilv_instance_connect_port (instance, index,
                                            lilv_port_is_a (plugin, port, inputClass) ? atomIn.data() : atomOut.data());
            else
            {
                // lilv reports NaN for a port that has no default.
                controls[index] = std::isnan (defaults[index]) ? 0.0f : defaults[index];
                lilv_instance_connect_port (instance, index, &controls[index]);
            }
        }
        lilv_node_free (inputClass);
        lilv_node_free (atomClass);
        lilv_node_free (audioClass);

        // The forge needs its types mapped before it can write, so startMessages() comes after
        // this.
        lv2_atom_forge_init (&forge, &host.map);
        lilv_instance_activate (instance);
        startMessages();
    }

    ~Instance()
    {
        // There is nothing to deactivate or free when the constructor stopped early.
        if (instance == nullptr)
            return;
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    void startMessages()
    {
        // Starts again at the beginning of atomIn, so the messages of the block before are not
        // sent twice. The sequence frame stays open for set() until run() closes it.
        lv2_atom_forge_set_buffer (&forge, atomIn.data(), atomIn.size());
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    }

    // A patch:Set of one parameter, as a host's generic controls send it.
    void set (const std::string& propertyUri, float value)
    {
        // Appends an event to the open sequence, stamped with frame 0, the start of the next
        // block. Nothing reaches the plug-in until run(), so several calls before it arrive
        // together.
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, host.map.map (host.map.handle, LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, host.map.map (host.map.handle, LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, host.map.map (host.map.handle, propertyUri.c_str()));
        lv2_atom_forge_key (&forge, host.map.map (host.map.handle, LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }

    void run()
    {
        lv2_atom_forge_pop (&forge, &sequence);
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        // Before each run an output atom port has to state the room it offers: 65536 bytes less
        // the 8 of the atom header, so 65528. The plug-in overwrites this with the size of what it
        // wrote, which is why it is set anew for every block.
        out->atom.size = static_cast<uint32_t> (atomOut.size() - sizeof (LV2_Atom));
        out->atom.type = 0;
        lilv_instance_run (instance, blockSize);
        startMessages();
    }

    // The state as the plug-in itself hands it over: each key and its value.
    std::map<std::string, std::string> savedProperties()
    {
        std::map<std::string, std::string> properties;
        const auto* state =
            static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (state == nullptr)
            return properties;
        // The save callback is a plain function pointer, so the host and the result map reach it
        // through its handle.
        struct Store
        {
            Host& host;
            std::map<std::string, std::string>& properties;
        } store { host, properties };
        state->save (
            lilv_instance_get_handle (instance),
            [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
            {
                auto& s = *static_cast<Store*> (handle);
                // The key is turned back into its URI by the same map that gave out the id. The
                // bytes are copied because the plug-in's value need not outlive the call.
                s.properties[s.host.unmap.unmap (s.host.unmap.handle, key)] =
                    std::string (static_cast<const char*> (value), size);
                return LV2_STATE_SUCCESS;
            },
            &store, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features.data());
        return properties;
    }
};

const void* portValue (const char*, void* userData, uint32_t* size, uint32_t* type)
{
    (void)userData;
    *size = 0;
    *type = 0;
    // Gives lilv no value for the port, so the saved state consists of what the plug-in stores
    // through its own state interface.
    return nullptr;
}

int write (LilvWorld* world, Host& host, const LilvPlugin* plugin, const std::string& uri, const std::string& folder)
{
    Instance instance (world, host, plugin);
    if (instance.instance == nullptr)
    {
        std::cerr << "cannot instantiate " << uri << "\n";
        return 1;
    }
    // The property's URI is the plug-in's with a colon and the id: urn:p and x give urn:p:x. These
    // calls only queue the messages.
    for (const auto& [id, value] : readValues (folder + "/values.txt"))
        instance.set (uri + ":" + id, value);
    // This block delivers all the queued messages; the second one gets an empty sequence. Saving
    // before a run would miss the values.
    instance.run();
    instance.run();

    auto* state = lilv_state_new_from_instance (plugin, instance.instance, &host.map, nullptr, nullptr, nullptr,
                                                folder.c_str(), portValue, nullptr,
                                                LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features.data());
    lilv_state_set_label (state, "TESK Dynamics 0.15.6, both banks changed, PULSE");
    // Writes the file that check() reads, under the same folder and name. lilv returns 0 on
    // success.
    const auto saved = lilv_state_save (world, &host.map, &host.unmap, state, nullptr, folder.c_str(), "state.ttl");
    lilv_state_free (state);
    if (saved != 0)
    {
        std::cerr << "lilv could not save the state\n";
        return 1;
    }
    std::cout << "saved " << folder << "/state.ttl\n";
    return 0;
}

int check (LilvWorld* world, Host& host, const LilvPlugin* plugin, const std::string& uri, const std::string& folder)
{
    // The state's keys and types are ids from host.map, so it has to be restored with the features
    // of this same host.
    auto* state = lilv_state_new_from_file (world, &host.map, nullptr, (folder + "/state.ttl").c_str());
    if (state == nullptr)
    {
        std::cerr << "lilv cannot read the state in " << folder << "\n";
        return 1;
    }
    Instance instance (world, host, plugin);
    if (instance.instance == nullptr)
    {
        std::cerr << "cannot instantiate " << uri << "\n";
        return 1;
    }
    // No function for setting port values is passed, so the values come back through the plug-in's
    // state interface alone.
    lilv_state_restore (state, instance.instance, nullptr, nullptr, 0, host.features.data());
    lilv_state_free (state);
    instance.run();

    // What the plug-in holds after the restore, read from the state it saves now.
    std::optional<std::map<std::string, double>> restored;
    // The plug-in may save several properties; the first that can be read as a parameter list is
    // used and the rest are skipped.
    for (const auto& entry : instance.savedProperties())
        if (! restored)
            restored = parametersIn (entry.second);
    if (! restored)
    {
        std::cerr << "the restored plug-in saves no state holding its parameters\n";
        return 1;
    }

    // Ids are erased from this map as they are checked, so what remains after the loop are names
    // that savedDefaults() does not know.
    auto expected = readValues (folder + "/values.txt");
    int wrong = 0;
    // Going through the defaults instead of the list also checks the parameters values.txt leaves
    // out: those must hold their default.
    for (const auto& [id, defaultValue] : state_fixtures::savedDefaults())
    {
        const auto listed = expected.find (id);
        const auto want = static_cast<double> (listed != expected.end() ? listed->second : defaultValue);
        const auto got = restored->find (id);
        // Every value was set on its parameter's grid; only the float rounding of the step may
        // differ from the decimal written in values.txt.
        if (got == restored->end())
        {
            std::cerr << id << ": not in the restored state\n";
            ++wrong;
        }
        else if (std::abs (got->second - want) > 1e-4 * std::max (1.0, std::abs (want)))
        {
            // The tolerance grows with the wanted value but never falls below 0.0001: for 200 it
            // is 0.02, for 0.5 it is 0.0001.
            std::cerr << id << ": restored " << got->second << ", saved " << want << "\n";
            ++wrong;
        }
        if (listed != expected.end())
            expected.erase (listed);
    }
    for (const auto& entry : expected)
    {
        std::cerr << "values.txt names " << entry.first << ", which the plug-in does not have\n";
        ++wrong;
    }
    // Mismatches are counted rather than returned at once, so one call prints them all.
    if (wrong > 0)
        return 1;
    std::cout << "restored all " << state_fixtures::savedDefaults().size() << " parameters from " << folder << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // The exit code is 2 for wrong arguments, 1 for a failed write or check and 0 for success.
    if (argc != 5 || (std::strcmp (argv[1], "write") != 0 && std::strcmp (argv[1], "check") != 0))
    {
        std::cerr << "usage: " << argv[0] << " write|check BUNDLE URI FOLDER\n";
        return 2;
    }
    // Made absolute because lilv builds a file URI from it; the slash added below marks the bundle
    // as a directory, as lilv expects.
    const auto bundle = std::filesystem::absolute (argv[2]).string();
    const std::string uri = argv[3];
    const auto folder = std::filesystem::absolute (argv[4]).string();

    auto* world = lilv_world_new();
    auto* bundleNode = lilv_new_file_uri (world, nullptr, (bundle + "/").c_str());
    lilv_world_load_bundle (world, bundleNode);
    lilv_world_load_specifications (world);
    auto* uriNode = lilv_new_uri (world, uri.c_str());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);

    // Stays 1 if the plug-in is not found in the bundle.
    int result = 1;
    Host host;
    if (plugin == nullptr)
        std::cerr << "no plug-in " << uri << " in " << bundle << "\n";
    else
        result = std::strcmp (argv[1], "write") == 0 ? write (world, host, plugin, uri, folder)
                                                     : check (world, host, plugin, uri, folder);
    lilv_node_free (uriNode);
    lilv_node_free (bundleNode);
    // Freed last: the plug-in and the nodes belong to the world, and the Instance using them ended
    // inside write() or check().
    lilv_world_free (world);
    return result;
}
