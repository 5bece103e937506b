// The audio binary: both plug-ins of the bundle on the LV2 C API, the signal chain driven from
// control ports. A host need offer no feature at all: without urid:map there is no state and no
// options, and any block length works.
#include "formats/lv2/FrameworkState.h"
#include "formats/lv2/Options.h"
#include "formats/lv2/Ports.h"
#include "processor/chain/BlockDriver.h"
#include "processor/host/ParameterBinding.h"
#include "processor/host/StateCodec.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

namespace
{
// Used when the host announces no block length; longer blocks are processed in pieces.
constexpr int fallbackBlockLength = 4096;
// A host announcing more gets pieces of this length, which keeps the chain's buffers sensible.
constexpr int largestPreparedBlock = 1 << 16;

constexpr const char* ownStateSuffix = "#state";

bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

struct Urids
{
    LV2_URID chunk = 0;
    LV2_URID string = 0;
    LV2_URID ownState = 0;
    LV2_URID frameworkState = 0;
    LV2_URID frameworkProgram = 0;
    LV2_URID atomInt = 0;
};

struct Instance
{
    Instance (const char* uriToUse, uint32_t channels, double rate)
        : uri (uriToUse), numChannels (channels), sampleRate (rate)
    {
        controls.fill (nullptr);
        lastPortValues.fill (std::numeric_limits<float>::quiet_NaN());
        inputs.fill (nullptr);
        outputs.fill (nullptr);
    }

    // The 30 values from the ports, once per run. A port is taken only when its value differs from
    // the one last seen, so values a state restored stay until the host moves that port.
    void readPorts() noexcept
    {
        for (size_t index = 0; index < controls.size(); ++index)
        {
            const auto* port = controls[index];
            if (port == nullptr || sameBits (*port, lastPortValues[index]))
                continue;
            lastPortValues[index] = *port;
            // A port holding no number reads as the parameter's minimum.
            const auto value = std::isnan (*port) ? -std::numeric_limits<float>::infinity() : *port;
            values[index] = ParameterBinding::legalValue (static_cast<int> (index), value);
        }
    }

    // What the ports hold now counts as seen: a restored state is not overwritten by them.
    void notePortsAsSeen() noexcept
    {
        for (size_t index = 0; index < controls.size(); ++index)
            if (controls[index] != nullptr)
                lastPortValues[index] = *controls[index];
    }

    bool hostBypassed() const noexcept { return enabledPort != nullptr && *enabledPort < 0.5f; }

    void prepare()
    {
        driver.prepare (sampleRate, maxBlockLength, ParameterBinding::chainSettings (values, hostBypassed()));
        beforeFirstBlock = true;
        writeLatency();
    }

    void writeLatency() noexcept
    {
        if (latencyPort != nullptr)
            *latencyPort = static_cast<float> (driver.chain().latencySamples());
    }

    void run (uint32_t numSamples) noexcept
    {
        writeLatency();
        readPorts();

        const auto bypassed = hostBypassed();
        if (numSamples > 0 && allAudioConnected())
        {
            // A host may connect and set its controls only after activating: the first block
            // starts at them, not at a crossfade from the values prepared with.
            if (std::exchange (beforeFirstBlock, false))
                driver.chain().startAt (ParameterBinding::chainSettings (values, bypassed));

            // In place on the outputs; a host may hand an input's buffer as another channel's
            // output, so the channel whose output is still some input's buffer is copied last.
            const auto copy = [this, numSamples] (uint32_t channel)
            {
                if (outputs[channel] != inputs[channel])
                    std::memmove (outputs[channel], inputs[channel], sizeof (float) * numSamples);
            };
            if (numChannels == 2 && outputs[0] == inputs[1])
            {
                copy (1);
                copy (0);
            }
            else
                for (uint32_t channel = 0; channel < numChannels; ++channel)
                    copy (channel);

            juce::AudioBuffer<float> block (outputs.data(), static_cast<int> (numChannels),
                                            static_cast<int> (numSamples));
            driver.process (block, ParameterBinding::chainSettings (values, bypassed));
        }

        const auto& meters = driver.meters();
        const auto write = [] (float* port, float value)
        {
            if (port != nullptr)
                *port = value;
        };
        write (gainReductionPort, meters.gainReductionDb);
        write (inputLevelPort, meters.inputLevelDb);
        write (outputLevelPort, meters.outputLevelDb);
    }

    bool allAudioConnected() const noexcept
    {
        for (uint32_t channel = 0; channel < numChannels; ++channel)
            if (inputs[channel] == nullptr || outputs[channel] == nullptr)
                return false;
        return true;
    }

    std::string uri;
    uint32_t numChannels;
    double sampleRate;
    int maxBlockLength = fallbackBlockLength;
    bool beforeFirstBlock = true;

    std::array<const float*, lv2ports::numParameters> controls;
    std::array<float, lv2ports::numParameters> lastPortValues;
    const float* enabledPort = nullptr;
    float* latencyPort = nullptr;
    float* gainReductionPort = nullptr;
    float* inputLevelPort = nullptr;
    float* outputLevelPort = nullptr;
    std::array<const float*, 2> inputs;
    std::array<float*, 2> outputs;

    ParameterBinding::Values values = ParameterBinding::defaultValues();
    BlockDriver driver;

    const LV2_URID_Map* map = nullptr;
    Urids urids;
};

Instance* of (LV2_Handle handle)
{
    return static_cast<Instance*> (handle);
}

const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;
    return nullptr;
}

template <uint32_t channels>
LV2_Handle instantiate (const LV2_Descriptor* descriptor, double rate, const char*, const LV2_Feature* const* features)
{
    try
    {
        auto instance = std::make_unique<Instance> (descriptor->URI, channels, rate);
        instance->map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));

        if (const auto* map = instance->map)
        {
            auto& urids = instance->urids;
            urids.chunk = map->map (map->handle, LV2_ATOM__Chunk);
            urids.string = map->map (map->handle, LV2_ATOM__String);
            urids.ownState = map->map (map->handle, (instance->uri + ownStateSuffix).c_str());
            urids.atomInt = map->map (map->handle, LV2_ATOM__Int);
            urids.frameworkProgram = map->map (map->handle, (instance->uri + ":Program").c_str());
            urids.frameworkState =
                map->map (map->handle, (instance->uri + std::string (lv2state::stateStringSuffix)).c_str());

            const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));
            const auto types = lv2options::NumberTypes::mapped (*map);
            auto length =
                lv2options::findWholeNumber (options, map->map (map->handle, LV2_BUF_SIZE__maxBlockLength), types);
            if (! length.has_value())
                length = lv2options::findWholeNumber (options, map->map (map->handle, LV2_BUF_SIZE__nominalBlockLength),
                                                      types);
            if (length.has_value() && *length > 0)
                instance->maxBlockLength = static_cast<int> (std::min<int64_t> (*length, largestPreparedBlock));
        }

        instance->prepare();
        return instance.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    auto& instance = *of (handle);
    if (port < lv2ports::enabled)
        instance.controls[port] = static_cast<const float*> (data);
    else if (port == lv2ports::enabled)
        instance.enabledPort = static_cast<const float*> (data);
    else if (port == lv2ports::latency)
    {
        instance.latencyPort = static_cast<float*> (data);
        instance.writeLatency();
    }
    else if (port == lv2ports::gainReduction)
        instance.gainReductionPort = static_cast<float*> (data);
    else if (port == lv2ports::inputLevel)
        instance.inputLevelPort = static_cast<float*> (data);
    else if (port == lv2ports::outputLevel)
        instance.outputLevelPort = static_cast<float*> (data);
    else if (port < lv2ports::firstAudio + instance.numChannels)
        instance.inputs[port - lv2ports::firstAudio] = static_cast<const float*> (data);
    else if (port < lv2ports::numPorts (instance.numChannels))
        instance.outputs[port - lv2ports::firstAudio - instance.numChannels] = static_cast<float*> (data);
}

void activate (LV2_Handle handle)
{
    auto& instance = *of (handle);
    instance.readPorts();
    try
    {
        instance.prepare();
    }
    catch (...)
    {
    }
}

void run (LV2_Handle handle, uint32_t numSamples)
{
    of (handle)->run (numSamples);
}

void deactivate (LV2_Handle) {}

void cleanup (LV2_Handle handle)
{
    delete of (handle);
}

LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle stateHandle, uint32_t,
                       const LV2_Feature* const*)
{
    auto& instance = *of (handle);
    if (instance.map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    const auto bytes = StateCodec::encode (instance.values);
    return store (stateHandle, instance.urids.ownState, bytes.getData(), bytes.getSize(), instance.urids.chunk,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle stateHandle,
                          uint32_t, const LV2_Feature* const*)
{
    auto& instance = *of (handle);
    if (instance.map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    auto values = instance.values;
    auto restored = false;
    if (const auto* data = retrieve (stateHandle, instance.urids.ownState, &size, &type, &flags))
        restored = StateCodec::decode (data, static_cast<int> (size), values);
    // The framework's build saved a preset as its program number, which it took before any text.
    // It had one program, Default, and took any other number as nothing to change.
    else if (const auto* program = retrieve (stateHandle, instance.urids.frameworkProgram, &size, &type, &flags);
             program != nullptr && type == instance.urids.atomInt && size == sizeof (int32_t))
    {
        int32_t index = 0;
        std::memcpy (&index, program, sizeof index);
        if (index == 0)
            values = ParameterBinding::defaultValues();
        restored = true;
    }
    // Otherwise it saved the same bytes as our own key, as text of its own.
    else if (const auto* text = retrieve (stateHandle, instance.urids.frameworkState, &size, &type, &flags))
        if (const auto bytes = lv2state::decodeFrameworkBase64 ({ static_cast<const char*> (text), size }))
            restored = StateCodec::decode (bytes->data(), static_cast<int> (bytes->size()), values);

    if (! restored)
        return LV2_STATE_ERR_UNKNOWN;

    instance.values = values;
    instance.notePortsAsSeen();
    return LV2_STATE_SUCCESS;
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state { save, restore };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

const LV2_Descriptor descriptors[] = {
    { lv2ports::stereoUri, instantiate<2>, connectPort, activate, run, deactivate, cleanup, extensionData },
    { lv2ports::monoUri, instantiate<1>, connectPort, activate, run, deactivate, cleanup, extensionData },
};
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index < std::size (descriptors) ? &descriptors[index] : nullptr;
}
