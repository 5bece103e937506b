#include "HostRenderSettings.h"
#include "TestSignals.h"
#include "tools/offline/FactoryPresets.h"

#include <cstring>

using namespace testing_signals;

// Renders the recording in process for the host test, which loads the built bundles in a real
// host and must get the same samples: the file carries every parameter's normalised value in
// host order (so the host sets exactly the same values), values for the host's state round trip,
// and the rendered output, once with the settings ramping in and once started at them.
TEST (HostReference, WritesTheInProcessRenderOfTheRecording)
{
    const auto recording = speech();
    ASSERT_GT (recording.getNumSamples(), 48000);

    TESKDynamicsAudioProcessor processor;
    prepareQuietly (processor, host_render::sampleRate, host_render::blockSize, host_render::channels);
    // Set after preparation, as a host's first automation arrives, so both ramp alike.
    for (const auto& [id, value] : host_render::settings())
        setParameter (processor, id, value);

    juce::AudioBuffer<float> input (host_render::channels, recording.getNumSamples());
    for (int c = 0; c < host_render::channels; ++c)
        input.copyFrom (c, 0, recording, 0, 0, recording.getNumSamples());
    const auto output = testing_signals::render (processor, input, host_render::blockSize);
    ASSERT_TRUE (allFinite (output));
    ASSERT_GT (rmsDb (output, 0, output.getNumSamples()), -60.0);

    // An LV2 plug-in reads its control ports at its first run and starts at them, as if prepared
    // with them: the same settings set before preparation.
    TESKDynamicsAudioProcessor started;
    for (const auto& [id, value] : host_render::settings())
        setParameter (started, id, value);
    prepareQuietly (started, host_render::sampleRate, host_render::blockSize, host_render::channels);
    const auto startedOutput = testing_signals::render (started, input, host_render::blockSize);
    const auto sameSamples = [&]
    {
        for (int c = 0; c < output.getNumChannels(); ++c)
            if (std::memcmp (output.getReadPointer (c), startedOutput.getReadPointer (c),
                             sizeof (float) * static_cast<size_t> (output.getNumSamples()))
                != 0)
                return false;
        return true;
    };
    ASSERT_FALSE (sameSamples()) << "the settings must ramp in when set after preparation";

    // Values for the host's state round trip: anywhere in each range, but on the step grid, so
    // the plug-in keeps them exactly as the host sets them.
    juce::Random random (30);
    std::vector<float> roundTripValues;
    for (auto* parameter : processor.getParameters())
    {
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        roundTripValues.push_back (ranged.convertTo0to1 (ranged.convertFrom0to1 (random.nextFloat())));
    }

    juce::MemoryOutputStream stream;
    stream.writeInt (processor.getParameters().size());
    for (int i = 0; i < processor.getParameters().size(); ++i)
    {
        auto* parameter = processor.getParameters()[i];
        stream.writeString (parameter->getName (100));
        stream.writeString (dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID());
        stream.writeFloat (parameter->getValue());
        stream.writeFloat (roundTripValues[static_cast<size_t> (i)]);
    }
    for (const auto* rendered : { &output, &startedOutput })
    {
        stream.writeInt (rendered->getNumChannels());
        stream.writeInt (rendered->getNumSamples());
        for (int c = 0; c < rendered->getNumChannels(); ++c)
            stream.write (rendered->getReadPointer (c),
                          sizeof (float) * static_cast<size_t> (rendered->getNumSamples()));
    }

    const juce::File file (TESK_HOST_REFERENCE_FILE);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (stream.getData(), stream.getDataSize()));
}

// Every factory preset's normalised values in host order, as the processor holds them once the
// preset is applied: the host test loads each preset through each format and must get these.
TEST (HostReference, WritesTheFactoryPresetsValues)
{
    ASSERT_FALSE (render::factoryPresets().empty());

    juce::MemoryOutputStream stream;
    stream.writeInt (static_cast<int> (render::factoryPresets().size()));
    for (const auto& preset : render::factoryPresets())
    {
        TESKDynamicsAudioProcessor processor;
        ASSERT_TRUE (render::applyPreset (processor, preset).wasOk()) << preset.name;
        stream.writeString (preset.name);
        stream.writeInt (processor.getParameters().size());
        for (auto* parameter : processor.getParameters())
            stream.writeFloat (parameter->getValue());
    }

    const juce::File file (TESK_HOST_PRESETS_REFERENCE_FILE);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (stream.getData(), stream.getDataSize()));
}
