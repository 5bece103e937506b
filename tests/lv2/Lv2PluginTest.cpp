// The audio binary as a host without any feature drives it, loaded from the bundle: latency on a
// run of nothing, blocks longer than prepared, the host's bypass, no allocation in run(), and a
// restored state kept until a port moves.
#include "AllocationCounter.h"
#include "formats/lv2/Ports.h"
#include "processor/host/ParameterBinding.h"
#include "processor/host/PluginProcessor.h"
#include "processor/host/StateCodec.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Opens the binary on the first call and keeps it open for the whole process, since descriptors
// and instances point into it. A failed load is remembered too, and each later call then returns
// null. RTLD_LOCAL keeps the plug-in's symbols from being offered to libraries loaded later.
const LV2_Descriptor* descriptor (uint32_t index)
{
    static void* library = dlopen (TESK_LV2_BUNDLE "/tesk-dynamics.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    const auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    return entry != nullptr ? entry (index) : nullptr;
}

// A URI's number is its place in the list plus one, because 0 means "no URID" in LV2. New URIDs
// are appended, so numbers given earlier stay valid: the first URI gets 1, the second 2, and
// asking for the first again gives 1.
LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    auto& uris = *static_cast<std::vector<std::string>*> (handle);
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri)
            return static_cast<LV2_URID> (i + 1);
    uris.emplace_back (uri);
    return static_cast<LV2_URID> (uris.size());
}

// Holds a single property: a second store replaces the first. It serves as the handle for both
// callbacks below.
struct SavedState
{
    LV2_URID key = 0;
    std::vector<uint8_t> bytes;
    LV2_URID type = 0;
};

// Copies the bytes, because the plug-in's pointer need not outlive the call. The type is not
// recorded, so a saved state is handed back with type 0 unless a test sets one.
LV2_State_Status storeValue (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
{
    auto& state = *static_cast<SavedState*> (handle);
    state.key = key;
    state.bytes.assign (static_cast<const uint8_t*> (value), static_cast<const uint8_t*> (value) + size);
    return LV2_STATE_SUCCESS;
}

// Null tells the plug-in that the property is absent. Otherwise the pointer leads into the state
// itself, so that must stay unchanged until restore() has returned.
const void* retrieveValue (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    auto& state = *static_cast<SavedState*> (handle);
    if (key != state.key)
        return nullptr;
    *size = state.bytes.size();
    *type = state.type;
    *flags = LV2_STATE_IS_POD;
    return state.bytes.data();
}

// One instance with every port connected, as a host without features runs it.
struct Host
{
    // Stops early when the descriptor or the instance is missing, leaving `handle` null for the
    // test to check. It does not activate: the tests do that themselves, so they can move ports
    // beforehand.
    Host (uint32_t index, uint32_t channelCount, bool withMap, uint32_t capacity = 20000)
        : plugin (descriptor (index)), channels (channelCount)
    {
        if (plugin == nullptr)
            return;
        // The feature points to `map` and the map to `uris`, all members of this object, and the
        // ports below are connected to its members too. A Host therefore has to stay where it was
        // built; a copy would also clean up the same instance twice.
        map = { &uris, mapUri };
        mapFeature = { LV2_URID__map, &map };
        // The list ends at the first null, so without the map it is simply empty.
        const LV2_Feature* features[] = { withMap ? &mapFeature : nullptr, nullptr };
        handle = plugin->instantiate (plugin, 48000.0, TESK_LV2_BUNDLE, features);
        if (handle == nullptr)
            return;
        const auto defaults = ParameterBinding::defaultValues();
        std::copy (defaults.begin(), defaults.end(), controls.begin());
        // Parameter ports come first, in the order of the parameter indices, which is what lets
        // set() find a port's value by index.
        for (uint32_t port = 0; port < lv2ports::numParameters; ++port)
            plugin->connect_port (handle, port, &controls[port]);
        plugin->connect_port (handle, lv2ports::enabled, &enabled);
        plugin->connect_port (handle, lv2ports::latency, &latency);
        plugin->connect_port (handle, lv2ports::gainReduction, &meters[0]);
        plugin->connect_port (handle, lv2ports::inputLevel, &meters[1]);
        plugin->connect_port (handle, lv2ports::outputLevel, &meters[2]);
        // Inputs come first, then outputs: in stereo, buffers 0 and 1 are inputs, 2 and 3 outputs.
        // The plug-in keeps the data pointers, so the vectors must not be resized, and no run may
        // be longer than `capacity`.
        audio.assign (2 * channels, std::vector<float> (capacity));
        for (uint32_t channel = 0; channel < channels; ++channel)
        {
            plugin->connect_port (handle, lv2ports::audioIn (channel), audio[channel].data());
            plugin->connect_port (handle, lv2ports::audioOut (channel, channels), audio[channels + channel].data());
        }
    }

    ~Host()
    {
        if (handle != nullptr)
            plugin->cleanup (handle);
    }

    // Writes straight into the float the port is connected to, for the next run to pick up. The id
    // must be a known one, as the index is used unchecked.
    void set (const char* id, float value) { controls[static_cast<size_t> (ParameterBinding::indexOf (id))] = value; }

    // Runs these samples of the signal through in blocks of `block`, a run of nothing after each.
    std::vector<float> render (const std::vector<float>& signal, uint32_t block)
    {
        const auto frames = static_cast<uint32_t> (signal.size());
        // The result holds one channel after the other, not interleaved: with 6000 frames, the
        // second channel starts at 6000.
        std::vector<float> out (signal.size() * channels);
        for (uint32_t start = 0; start < frames; start += block)
        {
            // The last block takes what is left: 6000 samples in blocks of 512 make eleven full
            // blocks and one of 368. A `block` of 0 would never advance.
            const auto length = std::min (block, frames - start);
            // The second channel gets half the level, so swapped or merged channels would change
            // the result.
            for (uint32_t channel = 0; channel < channels; ++channel)
                for (uint32_t i = 0; i < length; ++i)
                    audio[channel][i] = signal[start + i] * (channel == 0 ? 1.0f : 0.5f);
            plugin->run (handle, length);
            // The output is copied only after this empty run, so a plug-in that touched its
            // buffers or its history here would change the rendered sound.
            plugin->run (handle, 0);
            for (uint32_t channel = 0; channel < channels; ++channel)
                std::copy_n (audio[channels + channel].begin(), length, out.begin() + channel * frames + start);
        }
        return out;
    }

    // Uses EXPECT because ASSERT needs a function that returns void. The interface is used
    // unchecked, so the instance must exist and offer the state extension.
    SavedState save()
    {
        SavedState state;
        const auto* interface = static_cast<const LV2_State_Interface*> (plugin->extension_data (LV2_STATE__interface));
        EXPECT_EQ (interface->save (handle, storeValue, &state, 0, nullptr), LV2_STATE_SUCCESS);
        return state;
    }

    // Returns the status instead of checking it, since one test expects a refusal.
    LV2_State_Status restore (SavedState& state)
    {
        const auto* interface = static_cast<const LV2_State_Interface*> (plugin->extension_data (LV2_STATE__interface));
        return interface->restore (handle, retrieveValue, &state, 0, nullptr);
    }

    const LV2_Descriptor* plugin;
    uint32_t channels;
    LV2_Handle handle = nullptr;
    std::vector<std::string> uris;
    LV2_URID_Map map {};
    LV2_Feature mapFeature {};
    std::array<float, lv2ports::numParameters> controls {};
    float enabled = 1.0f;
    // No real latency is negative, so a port the plug-in never wrote is easy to tell.
    float latency = -1.0f;
    // Gain reduction, input level and output level, in the order the constructor connects them.
    std::array<float, 3> meters {};
    std::vector<std::vector<float>> audio;
};

// A low tone falls to a tenth of its level for the second half of every 4000 samples, over a
// steady high one, so a compressor's gain has to keep moving. The sum stays within 0.8. It depends
// on the sample index alone, so separate renders get identical input.
std::vector<float> testSignal (size_t frames)
{
    std::vector<float> signal (frames);
    for (size_t i = 0; i < frames; ++i)
        signal[i] = 0.6f * std::sin (0.031f * static_cast<float> (i)) * (i % 4000 < 2000 ? 1.0f : 0.1f)
                    + 0.2f * std::sin (0.77f * static_cast<float> (i));
    return signal;
}

// Stricter than comparing floats: 0 and -0 differ, while NaNs with equal bits match. The size
// check comes first to keep memcmp within both vectors.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0;
}

struct Variant
{
    uint32_t index;
    uint32_t channels;
    const char* uri;
};
// The first number is the place in the binary's descriptor list, so the order here has to follow
// the binary.
const Variant variants[] = { { 0, 2, lv2ports::stereoUri }, { 1, 1, lv2ports::monoUri } };
} // namespace

TEST (Lv2Plugin, BothPluginsRunWithoutFeaturesAndReportTheirLatencyOnARunOfNothing)
{
    // LV2 hosts count upwards until they get null, so index 2 has to end the list after the two
    // plug-ins.
    ASSERT_EQ (descriptor (2), nullptr);
    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.uri);
        ASSERT_NE (descriptor (variant.index), nullptr);
        EXPECT_STREQ (descriptor (variant.index)->URI, variant.uri);
        Host host (variant.index, variant.channels, false);
        ASSERT_NE (host.handle, nullptr);
        host.plugin->activate (host.handle);
        // Set back after activate(), so the value checked below can only come from the empty run.
        host.latency = -1.0f;
        host.plugin->run (host.handle, 0);
        EXPECT_EQ (host.latency, static_cast<float> (lv2ports::latencySamples));

        // Without urid:map there is no state to save.
        SavedState state;
        const auto* interface =
            static_cast<const LV2_State_Interface*> (host.plugin->extension_data (LV2_STATE__interface));
        ASSERT_NE (interface, nullptr);
        // State keys are URIDs, and without the map the plug-in has no way to get one.
        EXPECT_EQ (interface->save (host.handle, storeValue, &state, 0, nullptr), LV2_STATE_ERR_NO_FEATURE);
    }
}

TEST (Lv2Plugin, BlocksLongerThanPreparedAndTheHostsBypassSoundAsExpected)
{
    const auto signal = testSignal (12000);
    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.uri);
        // Each call builds a new instance, so no render inherits history from another. The ports
        // are set before activate(), which means that the first sample already runs with these
        // values.
        const auto rendered = [&] (uint32_t block, bool hostBypass, bool bypassParameter)
        {
            Host host (variant.index, variant.channels, false);
            host.set ("voice_threshold", -30.0f);
            host.set ("voice_ratio", 6.0f);
            host.set ("global_bypass", bypassParameter ? 1.0f : 0.0f);
            host.enabled = hostBypass ? 0.0f : 1.0f;
            host.plugin->activate (host.handle);
            return host.render (signal, block);
        };
        // Without options the plug-in prepares for 4096 samples; one run of all of it goes through
        // in pieces of that length.
        const auto whole = rendered (12000, false, false);
        // A run of 12000 splits into 4096, 4096 and 3808, the same borders that blocks of 4096
        // give, so the outputs must match to the bit.
        EXPECT_TRUE (sameBits (whole, rendered (4096, false, false)));
        // Shows that bypass is audible with these settings; otherwise the comparison below would
        // also pass if neither bypass did anything.
        EXPECT_FALSE (sameBits (whole, rendered (4096, true, false)));
        EXPECT_TRUE (sameBits (rendered (4096, true, false), rendered (4096, false, true)));
    }
}

// Hosts activate, restore and activate again (the framework's host does so on every prepare,
// without deactivating in between); what is heard is what one activation gives.
TEST (Lv2Plugin, ActivatingAgainSoundsLikeActivatingOnce)
{
    const auto signal = testSignal (6000);
    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.uri);
        // With one activation this is just a render. With more, the first is followed by signal, a
        // save and a restore; with three, the third follows the second directly, with no run
        // between.
        const auto rendered = [&] (int activations, bool deactivate)
        {
            Host host (variant.index, variant.channels, true);
            host.set ("voice_threshold", -30.0f);
            for (int i = 0; i < activations; ++i)
            {
                host.plugin->activate (host.handle);
                if (i == 0 && activations > 1)
                {
                    // Some signal first, so that a second activation has something to forget.
                    host.render (signal, 512);
                    auto state = host.save();
                    // The state restored is the one just saved, so the values do not change and a
                    // difference in sound can only come from what activation left behind.
                    EXPECT_EQ (host.restore (state), LV2_STATE_SUCCESS);
                    if (deactivate)
                        host.plugin->deactivate (host.handle);
                }
            }
            return host.render (signal, 512);
        };
        const auto once = rendered (1, false);
        EXPECT_TRUE (sameBits (once, rendered (2, true)));
        EXPECT_TRUE (sameBits (once, rendered (2, false)));
        EXPECT_TRUE (sameBits (once, rendered (3, false)));
    }
}

// Counts over every move and block length, with changed parameters, a toggled bypass and values no
// sensible host would send.
TEST (Lv2Plugin, RunAllocatesNothing)
{
    const auto signal = testSignal (9000);
    static_assert (9000 > 4096, "longer than the plug-in prepares for without options");
    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.uri);
        Host host (variant.index, variant.channels, true);
        host.plugin->activate (host.handle);
        // The moves add up, since no port is set back: the NaN stays on its port while the later
        // ones are tried. NAN and 1e9 stand for values outside a parameter's range.
        const struct
        {
            const char* id;
            float value;
        } moves[] = { { "voice_threshold", -40.0f }, { "mode", 1.0f },        { "voice_attack", NAN },
                      { "global_bypass", 1.0f },     { "pulse_ratio", 1e9f }, { "voice_deess_listen", 1.0f } };
        long allocations = 0;
        for (const auto& move : moves)
        {
            host.set (move.id, move.value);
            // Flips on each move, starting with off, so both directions of the host's bypass
            // happen within counted runs.
            host.enabled = host.enabled > 0.5f ? 0.0f : 1.0f;
            // Longer than prepared, shorter, and nothing, straight on the host's buffers.
            for (const auto length : { 9000u, 333u, 0u })
            {
                // Filled before the counter exists, so the test's own work stays out of the count.
                // In stereo, the second input stays silent.
                std::copy_n (signal.begin(), length, host.audio[0].begin());
                // Made anew for each run and read straight after it, so allocations by the loop or
                // by the test framework are not counted.
                const AllocationCounter counter;
                host.plugin->run (host.handle, length);
                allocations += counter.count();
            }
        }
        EXPECT_EQ (allocations, 0);
        // The input meter must still hold a finite number after the NaN and the huge ratio.
        EXPECT_TRUE (std::isfinite (host.meters[1]));
    }
}

TEST (Lv2Plugin, SavesTheShellsBytesAndKeepsARestoredStateUntilAPortMoves)
{
    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.uri);
        auto values = ParameterBinding::defaultValues();
        values[static_cast<size_t> (ParameterBinding::indexOf ("voice_threshold"))] = -30.0f;
        values[static_cast<size_t> (ParameterBinding::indexOf ("mode"))] = 1.0f;
        const auto bytes = StateCodec::encode (values);

        Host host (variant.index, variant.channels, true);
        host.plugin->activate (host.handle);
        host.render (testSignal (512), 512);

        // Also supplies the key the plug-in stores under, which the restores below reuse.
        auto saved = host.save();
        const auto defaults = StateCodec::encode (ParameterBinding::defaultValues());
        ASSERT_EQ (juce::MemoryBlock (saved.bytes.data(), saved.bytes.size()), defaults);

        // Swaps the bytes and keeps the key, so the plug-in finds its own property with other
        // contents.
        saved.bytes.assign (static_cast<const uint8_t*> (bytes.getData()),
                            static_cast<const uint8_t*> (bytes.getData()) + bytes.getSize());
        ASSERT_EQ (host.restore (saved), LV2_STATE_SUCCESS);
        host.render (testSignal (512), 512);
        // The ports still hold the defaults and a block has run since the restore, yet the
        // restored values must come back. Each of the two save() results lives until the end of
        // the statement, so the pointer stays valid for the comparison.
        EXPECT_EQ (juce::MemoryBlock (host.save().bytes.data(), host.save().bytes.size()), bytes);

        host.set ("voice_threshold", -10.0f);
        host.render (testSignal (512), 512);
        // Only the threshold follows its port. Mode must still be 1 from the restored state
        // although its port holds the default, so one moved port must not pull in the others.
        values[static_cast<size_t> (ParameterBinding::indexOf ("voice_threshold"))] = -10.0f;
        EXPECT_EQ (juce::MemoryBlock (host.save().bytes.data(), host.save().bytes.size()), StateCodec::encode (values));

        // Three bytes under the right key: the plug-in finds the property and has to refuse its
        // contents.
        SavedState garbage { saved.key, { 1, 2, 3 } };
        EXPECT_NE (host.restore (garbage), LV2_STATE_SUCCESS);
    }
}

TEST (Lv2Plugin, RestoresTheFrameworksProgramsAsItsLv2BuildDid)
{
    // The framework's LV2 build: one program, Default; another number changes nothing.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    TESKDynamicsAudioProcessor shell;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.uri);
        Host host (variant.index, variant.channels, true);
        host.plugin->activate (host.handle);
        // Both URIs go through the host's own map, so the numbers are the ones the plug-in got for
        // the same strings.
        SavedState program { mapUri (&host.uris, (std::string (variant.uri) + ":Program").c_str()),
                             std::vector<uint8_t> (sizeof (int32_t)), mapUri (&host.uris, LV2_ATOM__Int) };
        for (const int32_t index : { 0, 1, 5, -1 })
        {
            SCOPED_TRACE (index);
            // Gives -20, -21, -25 and -19 in turn. The value differs in each round, so the port
            // really moves, and the short render lets the plug-in see it before the program
            // arrives.
            host.set ("voice_threshold", -20.0f - static_cast<float> (index));
            host.render (testSignal (64), 64);
            // Brings the shell to the same threshold. setValueNotifyingHost() takes a value from 0
            // to 1, hence the conversion.
            for (auto* parameter : shell.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
                    ranged != nullptr && ranged->getParameterID() == "voice_threshold")
                    ranged->setValueNotifyingHost (ranged->convertTo0to1 (-20.0f - static_cast<float> (index)));

            std::memcpy (program.bytes.data(), &index, sizeof index);
            ASSERT_EQ (host.restore (program), LV2_STATE_SUCCESS);
            // The shell gets the same number, and its state is the yardstick: the plug-in has to
            // save the same bytes, whether the number names a program or not.
            shell.setCurrentProgram (index);
            juce::MemoryBlock expected;
            shell.getStateInformation (expected);
            const auto saved = host.save();
            EXPECT_EQ (juce::MemoryBlock (saved.bytes.data(), saved.bytes.size()), expected);
        }
    }
}
