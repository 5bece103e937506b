#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layoutOf (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

juce::AudioBuffer<float> noise (int channels, int samples)
{
    juce::Random random (7);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

bool isSilent (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (buffer.getMagnitude (c, 0, buffer.getNumSamples()) != 0.0f)
            return false;
    return true;
}
} // namespace

TEST (ProcessorShell, AcceptsOnlyMatchingMonoOrStereo)
{
    TESKDynamicsAudioProcessor processor;

    const struct
    {
        Set input;
        Set output;
        bool accepted;
    } cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (layoutOf (c.input, c.output)), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
}

TEST (ProcessorShell, AnswersTheHostsQuestions)
{
    TESKDynamicsAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "TESK Dynamics");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (ProcessorShell, HasOneUnnamedProgramThatCannotChange)
{
    TESKDynamicsAudioProcessor processor;

    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (3), "");
}

TEST (ProcessorShell, BlockBeforePreparationComesOutSilent)
{
    TESKDynamicsAudioProcessor processor;
    auto buffer = noise (2, 256);
    juce::MidiBuffer midi;

    processor.processBlock (buffer, midi);

    EXPECT_TRUE (isSilent (buffer));
}

TEST (ProcessorShell, BlockLongerThanPreparedComesOutSilentAndLeavesMetersAlone)
{
    TESKDynamicsAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    auto buffer = noise (2, 65);
    juce::MidiBuffer midi;

    processor.processBlock (buffer, midi);

    EXPECT_TRUE (isSilent (buffer));
    EXPECT_EQ (processor.gainReductionDb.load(), 0.0f);
    EXPECT_EQ (processor.inputLevelDb.load(), -100.0f);
    EXPECT_EQ (processor.outputLevelDb.load(), -100.0f);
}

TEST (ProcessorShell, ReleaseResourcesKeepsTheProcessorReady)
{
    TESKDynamicsAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    processor.releaseResources();

    auto buffer = noise (2, 128);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_FALSE (isSilent (buffer));
}

TEST (ProcessorShell, CreatesAnEditorTheCallerOwns)
{
    TESKDynamicsAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), &processor);
}

// Which parameter a wrapper hands to the host's bypass switch depends on the wrapper.
TEST (Shell, HostBypassSwitchIsTheBypassParameterUnderVst3AndAuOnly)
{
    const std::pair<juce::AudioProcessor::WrapperType, bool> cases[] = {
        { juce::AudioProcessor::wrapperType_VST3, true },       { juce::AudioProcessor::wrapperType_AudioUnit, true },
        { juce::AudioProcessor::wrapperType_LV2, false },       { juce::AudioProcessor::wrapperType_Standalone, false },
        { juce::AudioProcessor::wrapperType_Undefined, false },
    };
    for (const auto& [wrapper, usesParameter] : cases)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        TESKDynamicsAudioProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        auto* expected = usesParameter ? processor.parameters.getParameter ("global_bypass") : nullptr;
        EXPECT_EQ (processor.getBypassParameter(), expected) << wrapper;
    }
}
