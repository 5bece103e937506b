/*
 * Drives the plug-in's processor the way a host does and checks what the host gets back: bus
 * layouts, fixed answers, programs, audio blocks, the editor and the bypass switch. Each test
 * builds its own processor, so parameters and audio history do not carry over. What is shared is
 * the wrapper type JUCE gives to the next processor constructed; tests that depend on it set it
 * just before construction and put it back to undefined just after. Presets are judged by
 * comparing saved states, and split blocks by exact sample values.
 */
#include "TestSignals.h"
#include "processor/host/PluginProcessor.h"
#include "tools/offline/FactoryPresets.h"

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
    return testing_signals::noise (channels, samples, 1.0f, 7);
}

// Compares the peak with exactly zero, without tolerance, so even the faintest leftover counts as
// sound.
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

    // The two mixed pairs are refused although mono and stereo are each fine when both sides
    // match. The 5.1 and disabled rows show that matching alone is not enough.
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
    // Null here because the processor was built with no wrapper type set; under VST3 and Audio
    // Unit the bypass parameter is returned instead.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

// Turns the saved state into text, so that two processors can be compared with one EXPECT_EQ.
juce::String stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state.toBase64Encoding();
}

// Hosts show the programs as the factory preset menu. VST3 hosts choose a factory preset as a
// program; LV2 hosts read the presets from the bundle and list only "Default"; others have one
// unnamed program that cannot be chosen or renamed.
TEST (ProcessorShell, ProgramsAreDefaultAndTheFactoryPresetsWhereHostsListThem)
{
    juce::StringArray vst3Names { "Default" };
    for (const auto& preset : render::factoryPresets())
        vst3Names.add (preset.name);
    // "Default" plus twelve factory presets. Adding or removing a preset has to be matched here.
    ASSERT_EQ (vst3Names.size(), 13);

    const std::vector<std::pair<juce::AudioProcessor::WrapperType, juce::StringArray>> expectedNames {
        { juce::AudioProcessor::wrapperType_VST3, vst3Names },
        { juce::AudioProcessor::wrapperType_LV2, { "Default" } },
        { juce::AudioProcessor::wrapperType_AudioUnit, { "" } },
        { juce::AudioProcessor::wrapperType_Standalone, { "" } },
        { juce::AudioProcessor::wrapperType_Undefined, { "" } },
    };

    for (const auto& [wrapper, names] : expectedNames)
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
        // JUCE reads this type while the processor is constructed, so it has to be set before that
        // line. Resetting it afterwards keeps later processors, in this test or another, from
        // being built for the wrong wrapper.
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        TESKDynamicsAudioProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        // Done before the names are read, so the loop below also shows that the rename had no
        // effect.
        processor.changeProgramName (0, "renamed");
        ASSERT_EQ (processor.getNumPrograms(), names.size());
        for (int program = 0; program < names.size(); ++program)
            EXPECT_EQ (processor.getProgramName (program), names[program]) << program;
        EXPECT_EQ (processor.getProgramName (names.size()), "");
        EXPECT_EQ (processor.getProgramName (-1), "");

        // A program that is not listed changes nothing.
        const auto before = stateOf (processor);
        for (const auto unlisted : { -1, names.size(), names.size() + 5 })
            processor.setCurrentProgram (unlisted);
        // The single unnamed program cannot be chosen, so picking it must leave the state alone.
        // Choosing "Default" is a real choice and is covered by the next test.
        if (names[0].isEmpty())
            processor.setCurrentProgram (0);
        EXPECT_EQ (stateOf (processor), before);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
    }
}

// Choosing a program gives the state `tesk-render --preset` starts from, whatever was set before;
// "Default" puts every parameter back to its default.
TEST (ProcessorShell, ChoosingAProgramAppliesItsPresetFromTheDefaults)
{
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2 })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        TESKDynamicsAudioProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        // Counts down so that under VST3 "Default" is chosen while another program is current.
        // Under LV2 the loop runs once with program 0, which is current already and must still
        // reset the parameters.
        for (int program = processor.getNumPrograms() - 1; program >= 0; --program)
        {
            SCOPED_TRACE (processor.getProgramName (program));
            // Moves the parameters first, so a program that merely laid its own values over the
            // existing ones would leave traces in the state.
            for (auto* parameter : processor.getParameters())
                parameter->setValueNotifyingHost (0.37f);

            processor.setCurrentProgram (program);

            TESKDynamicsAudioProcessor expected;
            // Program 0 stands for an empty preset, so the factory presets start one later:
            // program 1 is factoryPresets()[0].
            const auto preset =
                program == 0 ? render::Preset {} : render::factoryPresets()[static_cast<size_t> (program - 1)];
            ASSERT_TRUE (render::applyPreset (expected, preset).wasOk());
            EXPECT_EQ (stateOf (processor), stateOf (expected));
            EXPECT_EQ (processor.getCurrentProgram(), program);
        }
    }
}

TEST (ProcessorShell, BlockBeforePreparationComesOutSilent)
{
    TESKDynamicsAudioProcessor processor;
    auto buffer = noise (2, 256);
    juce::MidiBuffer midi;

    // prepareToPlay has not been called. The noise going in makes sure that the silence comes from
    // processBlock.
    processor.processBlock (buffer, midi);

    EXPECT_TRUE (isSilent (buffer));
}

// Hosts may hand over more than they announced (some do after a buffer-size change): such a
// block goes through in pieces of the prepared size, exactly as if the host had sent those.
TEST (ProcessorShell, BlockLongerThanPreparedIsProcessedInPiecesOfThePreparedSize)
{
    // Against 64 prepared samples the host sends 65, which leaves a last piece of one sample, or
    // 192, which divides evenly into three.
    constexpr int prepared = 64;
    for (const auto channels : { 1, 2 })
        for (const auto hostBlock : { prepared + 1, 3 * prepared })
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, blocks of " << hostBlock);
            const auto input = noise (channels, 40 * hostBlock);

            // Renders the input through a fresh processor. size is the host's block; with
            // splitAtPrepared it is cut up here, otherwise the processor has to do that itself.
            const auto renderInBlocksOf = [&] (int size, bool splitAtPrepared)
            {
                TESKDynamicsAudioProcessor processor;
                const auto set = channels == 1 ? Set::mono() : Set::stereo();
                processor.setBusesLayout (layoutOf (set, set));
                for (const auto* id : { "voice_character", "voice_deess", "voice_resonance" })
                {
                    auto* parameter = processor.parameters.getParameter (id);
                    parameter->setValueNotifyingHost (parameter->convertTo0to1 (70.0f));
                }
                // Keeps whatever prepareToPlay writes to stderr out of the test output.
                // GetCapturedStderr has to end the capture before the next one can start.
                testing::internal::CaptureStderr();
                processor.prepareToPlay (48000.0, prepared);
                testing::internal::GetCapturedStderr();

                juce::AudioBuffer<float> output (input);
                juce::MidiBuffer midi;
                // For a host block of 65 the split path sends 64 and then 1, because min cuts the
                // last piece at the block's end. Without splitting, the inner loop runs once with
                // the full 65.
                for (int start = 0; start < output.getNumSamples(); start += size)
                    for (int piece = start; piece < start + size; piece += splitAtPrepared ? prepared : size)
                    {
                        const auto length = std::min (splitAtPrepared ? prepared : size, start + size - piece);
                        // Refers to output's memory from sample piece onwards without copying, so
                        // processBlock works in place and output ends up holding the result.
                        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), channels, piece, length);
                        processor.processBlock (block, midi);
                    }
                return output;
            };

            const auto oversized = renderInBlocksOf (hostBlock, false);
            const auto pieces = renderInBlocksOf (hostBlock, true);
            // Two silent renderings would agree sample for sample and prove nothing.
            EXPECT_FALSE (isSilent (oversized));
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (oversized.getSample (c, i), pieces.getSample (c, i))
                        << "channel " << c << " sample " << i;
        }
}

TEST (ProcessorShell, ReleaseResourcesKeepsTheProcessorReady)
{
    TESKDynamicsAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    // No second prepareToPlay follows, so the block below relies on what the first one set up.
    processor.releaseResources();

    auto buffer = noise (2, 128);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_FALSE (isSilent (buffer));
}

TEST (ProcessorShell, CreatesAnEditorTheCallerOwns)
{
    TESKDynamicsAudioProcessor processor;
    // Declared after the processor and so destroyed before it, which matters because the editor
    // refers to its processor.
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

        // The comparison is by address: the wrapper must get the very parameter registered as
        // "global_bypass", or null.
        auto* expected = usesParameter ? processor.parameters.getParameter ("global_bypass") : nullptr;
        EXPECT_EQ (processor.getBypassParameter(), expected) << wrapper;
    }
}
