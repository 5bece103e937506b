/*
 * Checks the plugin processor from the host's side: the bus layouts it takes, its answers to host
 * queries, its program list, and what it does before preparation, after release and with oversized
 * blocks. The last test drives a processor and a CoreRig with the same input, parameter changes
 * and block sizes, and demands equal samples and meters. Tests build their own processors, so the
 * one thing they could pass on is JUCE's wrapper type for the next plugin, which is set just
 * before a construction and put back straight after. Samples are compared exactly, so the inputs
 * are seeded noise that repeats from run to run.
 */
#include "CoreRig.h"
#include "TestSignals.h"
#include "processor/host/PluginProcessor.h"
#include "tools/offline/FactoryPresets.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// checkBusesLayoutSupported refuses a layout whose bus counts differ from the processor's, so
// exactly one bus is added each way, even when the set is disabled and has no channels.
juce::AudioProcessor::BusesLayout layoutOf (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

juce::AudioBuffer<float> noise (int channels, int samples)
{
    // The fixed seed gives the same samples for the same size, so two renders can start from
    // identical input.
    return testing_signals::noise (channels, samples, 1.0f, 7);
}

bool isSilent (const juce::AudioBuffer<float>& buffer)
{
    // Compares with exact zero, not a threshold, so a residue of 1e-20 already counts as sound. A
    // buffer without channels counts as silent.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (buffer.getMagnitude (c, 0, buffer.getNumSamples()) != 0.0f)
            return false;
    return true;
}
} // namespace

TEST (ProcessorShell, AcceptsOnlyMatchingMonoOrStereo)
{
    TESKDynamicsAudioProcessor processor;

    // The refused pairs fail for different reasons: mono and stereo are accepted sets that do not
    // match here, 5.1 matches itself but is neither mono nor stereo, and disabled matches itself
    // with zero channels. Testing only that input equals output would therefore accept too much.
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
    // No wrapper type is set for this processor, and without one it offers no bypass parameter.
    // This relies on other tests putting the type back to undefined.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // A new processor starts in stereo, so a test that wants mono has to set the layout first.
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

// Turns the whole saved state into text, so that one EXPECT_EQ compares everything
// getStateInformation writes and prints both sides when they differ.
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
    // Twelve factory presets plus "Default". The names above follow the preset list, so this fixed
    // number is what notices a preset added or lost.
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
        // JUCE reads this type while an AudioProcessor is being constructed, so it has to be set
        // before the processor is declared.
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        TESKDynamicsAudioProcessor processor;
        // Put back at once, because the setting would otherwise also apply to processors built
        // later on this thread, in this test or another.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        // The rename comes before the names are read, so the loop below also shows that it left
        // them alone.
        processor.changeProgramName (0, "renamed");
        ASSERT_EQ (processor.getNumPrograms(), names.size());
        for (int program = 0; program < names.size(); ++program)
            EXPECT_EQ (processor.getProgramName (program), names[program]) << program;
        EXPECT_EQ (processor.getProgramName (names.size()), "");
        EXPECT_EQ (processor.getProgramName (-1), "");

        // A program that is not listed changes nothing.
        const auto before = stateOf (processor);
        // Tries one index below the list, the first one past it and one further on: -1, 13 and 18
        // for the 13 VST3 programs.
        for (const auto unlisted : { -1, names.size(), names.size() + 5 })
            processor.setCurrentProgram (unlisted);
        // Where program 0 is "Default", choosing it is a real choice. Only where the single name
        // is empty does it belong with the unlisted ones.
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
    // VST3 runs through programs 12 down to 0; LV2 has one program, so its loop checks "Default"
    // alone.
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2 })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        TESKDynamicsAudioProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        // A new processor reports program 0. Counting down under VST3 therefore makes each choice
        // a change of program, the last one to "Default" included.
        for (int program = processor.getNumPrograms() - 1; program >= 0; --program)
        {
            SCOPED_TRACE (processor.getProgramName (program));
            // Moves every parameter to 0.37 of its normalised range, so that one the program fails
            // to set stays there and shows up in the state comparison.
            for (auto* parameter : processor.getParameters())
                parameter->setValueNotifyingHost (0.37f);

            processor.setCurrentProgram (program);

            // Built after the type was put back, so the reference has the undefined wrapper type.
            // Equal states therefore also mean that the saved state does not depend on the
            // wrapper.
            TESKDynamicsAudioProcessor expected;
            // Program 0 has no entry in the factory list and is compared with an empty preset.
            // Program n takes entry n - 1, so program 12 takes entry 11.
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

    // prepareToPlay has not run. The buffer holds full-scale noise here, so silence afterwards
    // means the processor cleared it rather than leaving it untouched.
    processor.processBlock (buffer, midi);

    EXPECT_TRUE (isSilent (buffer));
}

// Hosts may hand over more than they announced (some do after a buffer-size change): such a
// block goes through in pieces of the prepared size, exactly as if the host had sent those.
TEST (ProcessorShell, BlockLongerThanPreparedIsProcessedInPiecesOfThePreparedSize)
{
    constexpr int prepared = 64;
    // 65 samples leave a last piece of a single sample after one full piece, while 192 samples
    // divide evenly into three.
    for (const auto channels : { 1, 2 })
        for (const auto hostBlock : { prepared + 1, 3 * prepared })
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, blocks of " << hostBlock);
            // A whole number of host blocks, so start + size in the render below never passes the
            // end of the buffer.
            const auto input = noise (channels, 40 * hostBlock);

            // Renders the input through a new processor, either in whole host blocks or with each
            // block already cut at the prepared size. Both renders start from the same fresh
            // state, so any difference comes from how the blocks were handed over.
            const auto renderInBlocksOf = [&] (int size, bool splitAtPrepared)
            {
                TESKDynamicsAudioProcessor processor;
                const auto set = channels == 1 ? Set::mono() : Set::stereo();
                // Must come before prepareToPlay, so that the processor is prepared for the
                // channel count it will be given.
                processor.setBusesLayout (layoutOf (set, set));
                for (const auto* id : { "voice_character", "voice_deess", "voice_resonance" })
                {
                    auto* parameter = processor.parameters.getParameter (id);
                    // setValueNotifyingHost expects a normalised value, so the 70 in the
                    // parameter's own units is converted first.
                    parameter->setValueNotifyingHost (parameter->convertTo0to1 (70.0f));
                }
                // Keeps anything printed during preparation out of the test log. GoogleTest allows
                // one stderr capture at a time, so it has to be closed again before the next
                // render opens its own.
                testing::internal::CaptureStderr();
                processor.prepareToPlay (48000.0, prepared);
                testing::internal::GetCapturedStderr();

                juce::AudioBuffer<float> output (input);
                juce::MidiBuffer midi;
                for (int start = 0; start < output.getNumSamples(); start += size)
                    for (int piece = start; piece < start + size; piece += splitAtPrepared ? prepared : size)
                    {
                        // The last piece takes what is left of the host block: with 65 samples the
                        // second piece starts at 64 and gets length 1.
                        const auto length = std::min (splitAtPrepared ? prepared : size, start + size - piece);
                        // Refers to the memory of output from sample piece onwards, so the
                        // processor works in place and nothing has to be copied back.
                        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), channels, piece, length);
                        processor.processBlock (block, midi);
                    }
                return output;
            };

            const auto oversized = renderInBlocksOf (hostBlock, false);
            const auto pieces = renderInBlocksOf (hostBlock, true);
            // Two silent renders would also be equal, so the comparison below means something only
            // once this holds.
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
    // The next block comes without another prepareToPlay, so releasing must not drop what
    // preparation set up.
    processor.releaseResources();

    auto buffer = noise (2, 128);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_FALSE (isSilent (buffer));
}

TEST (ProcessorShell, CreatesAnEditorTheCallerOwns)
{
    TESKDynamicsAudioProcessor processor;
    // Declared after the processor, so the editor is destroyed first and never outlives the
    // processor it refers to.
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

        // Taken from the same processor, so the check is for that very parameter object, not
        // merely for some non-null pointer.
        auto* expected = usesParameter ? processor.parameters.getParameter ("global_bypass") : nullptr;
        EXPECT_EQ (processor.getBypassParameter(), expected) << wrapper;
    }
}

// The golden renders go through the core; the shell must give the same bits and meters, however a
// host drives it: knobs and switches moved between blocks, uneven and oversized blocks, mono, and
// the host's own bypass.
TEST (ProcessorShell, RendersBitForBitWhatTheCoreRenders)
{
    struct Change
    {
        // Index of the block ahead of which the change is made, counted from 0. Changes with the
        // same index are applied in list order.
        int block;
        const char* id;
        float value;
    };
    const struct
    {
        const char* name;
        std::vector<Change> changes;
        // Used in turn and then repeated: with eight sizes, block 9 takes entry 1, which is 512
        // samples.
        std::vector<int> sizes;
        // What both sides are prepared with; a block may be longer. In the 700 over 256 case the
        // shell's pieces are 256, 256 and 188 samples.
        int preparedSize;
        int channels;
        // With blocks of 128, the first 2560 samples are processed normally and the rest bypassed,
        // so the switch itself is compared too.
        bool hostBypassFrom20 = false;
    } cases[] = {
        { "defaults", {}, { 512 }, 512, 2 },
        { "full voice chain, uneven blocks",
          { { 0, "voice_character", 55.0f },
            { 0, "voice_resonance", 80.0f },
            { 0, "voice_deess", 70.0f },
            { 0, "voice_transient", 100.0f },
            { 12, "voice_deess_listen", 1.0f },
            { 25, "voice_deess_delta", 1.0f },
            { 30, "voice_threshold", -31.37f },
            { 40, "voice_deess_focus", 3333.0f } },
          { 37, 512, 1, 300, 129, 7, 256, 500 },
          512,
          2 },
        { "mode and bypass switched, mono",
          { { 0, "pulse_character", 70.0f },
            { 10, "mode", 1.0f },
            { 30, "global_bypass", 1.0f },
            { 45, "global_bypass", 0.0f },
            { 50, "pulse_mix", 42.5f } },
          { 64 },
          64,
          1 },
        { "blocks longer than prepared",
          { { 0, "voice_input", 6.05f }, { 5, "voice_output", -3.0f } },
          { 700 },
          256,
          2 },
        { "host bypass", { { 0, "voice_character", 30.0f } }, { 128 }, 128, 2, true },
    };

    for (const auto& c : cases)
    {
        TESKDynamicsAudioProcessor processor;
        CoreRig rig;
        testing_signals::prepareQuietly (processor, 48000.0, c.preparedSize, c.channels);
        rig.prepare (48000.0, c.preparedSize);

        // 48000 samples reach past the last change of each case. In the uneven one, eight blocks
        // add up to 1742 samples, so block 40 starts at sample 8710.
        const auto input = testing_signals::noise (c.channels, 48000, 0.4f, 3);
        auto viaShell = input;
        auto viaCore = input;
        juce::MidiBuffer midi;
        for (int start = 0, block = 0; start < input.getNumSamples(); ++block)
        {
            // Both sides get the change ahead of the same block, so they can differ only in how
            // they carry it out.
            for (const auto& change : c.changes)
                if (change.block == block)
                {
                    testing_signals::setParameter (processor, change.id, change.value);
                    rig.set (change.id, change.value);
                }
            // The last block is cut to what remains: with blocks of 512, block 93 starts at 47616
            // and gets 384 samples.
            const auto size =
                std::min (c.sizes[static_cast<size_t> (block) % c.sizes.size()], input.getNumSamples() - start);
            juce::AudioBuffer<float> shellBlock (viaShell.getArrayOfWritePointers(), c.channels, start, size);
            juce::AudioBuffer<float> coreBlock (viaCore.getArrayOfWritePointers(), c.channels, start, size);
            // The rig takes the host's bypass as a flag, whereas the shell learns of it by which
            // process method is called. The flag must be set before rig.process runs.
            rig.hostBypassed = c.hostBypassFrom20 && block >= 20;
            if (rig.hostBypassed)
                processor.processBlockBypassed (shellBlock, midi);
            else
                processor.processBlock (shellBlock, midi);
            rig.process (coreBlock);
            start += size;
        }

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (viaShell.getSample (ch, i), viaCore.getSample (ch, i))
                    << c.name << ": channel " << ch << " sample " << i;
        // Both sides have finished the same last block here, so the meters are compared as exact
        // floats, without a tolerance.
        EXPECT_EQ (processor.gainReductionDb.load(), rig.meters().gainReductionDb) << c.name;
        EXPECT_EQ (processor.inputLevelDb.load(), rig.meters().inputLevelDb) << c.name;
        EXPECT_EQ (processor.outputLevelDb.load(), rig.meters().outputLevelDb) << c.name;
    }
}
