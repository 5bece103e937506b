#include "HostRenderSettings.h"
#include "TestSignals.h"

using namespace testing_signals;

// Renders the recording in process for the host test, which loads the built bundles in a real
// host and must get the same samples: the file carries every parameter's normalised value in
// host order (so the host sets exactly the same values) and the rendered output.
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
    const auto output = render (processor, input, host_render::blockSize);
    ASSERT_TRUE (allFinite (output));
    ASSERT_GT (rmsDb (output, 0, output.getNumSamples()), -60.0);

    juce::MemoryOutputStream stream;
    stream.writeInt (processor.getParameters().size());
    for (auto* parameter : processor.getParameters())
    {
        stream.writeString (parameter->getName (100));
        stream.writeFloat (parameter->getValue());
    }
    stream.writeInt (output.getNumChannels());
    stream.writeInt (output.getNumSamples());
    for (int c = 0; c < output.getNumChannels(); ++c)
        stream.write (output.getReadPointer (c), sizeof (float) * static_cast<size_t> (output.getNumSamples()));

    const juce::File file (TESK_HOST_REFERENCE_FILE);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (stream.getData(), stream.getDataSize()));
}
