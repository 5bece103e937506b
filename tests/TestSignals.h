#pragma once

#include "Signals.h"
#include "processor/host/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

// The helpers the GUI-side suites share beside the signals: offline rendering through the
// processor as a host would, setting parameters, clicking buttons and framing state blocks.
namespace testing_signals
{
inline void setParameter (TESKDynamicsAudioProcessor& processor, const char* id, float realValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}

// Renders a signal through the processor in blocks whose sizes come from `nextBlockSize`.
inline juce::AudioBuffer<float> render (TESKDynamicsAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                        const std::function<int()>& nextBlockSize,
                                        const std::function<void (int)>& beforeBlock = {})
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples();)
    {
        const auto size = std::min (nextBlockSize(), output.getNumSamples() - start);
        if (beforeBlock)
            beforeBlock (start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, size);
        processor.processBlock (block, midi);
        start += size;
    }
    return output;
}

inline juce::AudioBuffer<float> render (TESKDynamicsAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                        int blockSize = 512)
{
    return render (processor, input, [blockSize] { return blockSize; });
}

inline void prepareQuietly (TESKDynamicsAudioProcessor& processor, double sampleRate, int blockSize, int channels = 2)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    processor.setBusesLayout ({ { set }, { set } });
    testing::internal::CaptureStderr();
    processor.prepareToPlay (sampleRate, blockSize);
    testing::internal::GetCapturedStderr();
}

// What a mouse click does: a toggle button flips first, then its click callbacks run.
inline void click (juce::Button& button)
{
    if (button.getClickingTogglesState())
        button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
    else if (button.onClick)
        button.onClick();
}

// Text framed as the framework frames a state: its magic number, the text's length (or the
// length field a test wants to lie with), the text and a terminating zero.
inline juce::MemoryBlock stateBlockWithText (const std::string& text, std::optional<juce::int32> lengthField = {})
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (lengthField.value_or (static_cast<juce::int32> (text.size())));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace testing_signals
