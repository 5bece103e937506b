#pragma once

#include "processor/chain/BlockDriver.h"
#include "processor/host/ParameterBinding.h"
#include "processor/host/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class TESKDynamicsAudioProcessor : public juce::AudioProcessor
{
public:
    TESKDynamicsAudioProcessor();
    ~TESKDynamicsAudioProcessor() override = default;

    const juce::String getName() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    // VST3 hosts list the programs as the factory preset menu: "Default" and then every factory
    // preset, each chosen by a program change. Choosing one never passes a state through the
    // host, which Ardour 7.3 cannot take from any plug-in of the framework while it loads a
    // preset file: it waits for itself. LV2 hosts read the factory presets from the bundle and
    // list the single program "Default"; other hosts have one unnamed program.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    // Applies the program's settings as `tesk-render --preset` does (every parameter to its
    // default first); called by the host's message thread, never by the audio thread.
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // A host's own bypass (the switch the VST3 wrapper adds, LV2's enabled port) takes the same
    // latency-compensated crossfade as the Bypass parameter, instead of the framework's default,
    // which passes the input through undelayed and with a click.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The XML a state block holds, read as setStateInformation reads it: nullptr for a block
    // that holds none, or one the framework's parser could not read safely.
    static std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout();

    // VST3 and AU hosts bypass through the plug-in's own Bypass parameter, so they see exactly
    // its 30 parameters and bypass with its crossfade. Not under LV2: that wrapper would
    // overwrite the parameter from its enabled port on every block, undoing the user's switch;
    // LV2 hosts reach the same crossfade through processBlockBypassed.
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorValueTreeState parameters;

    // The chain as the shell runs it, read-only: its latency, its stages' state.
    const BlockDriver& blockDriver() const noexcept { return driver; }

    // Meter values for the editor: the only data that flows from the audio thread to it.
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<float> inputLevelDb { -100.0f };
    std::atomic<float> outputLevelDb { -100.0f };

private:
    // Every parameter's value as it stands, read once at the start of a block.
    ParameterBinding::Values readValues() const noexcept;
    void publishMeters() noexcept;
    void writeLatencyReport (double exactLatency) const;
    void keepUnnamedParameters (juce::ValueTree& newState) const;
    static void makeValuesReadable (juce::ValueTree& newState);

    std::atomic<int> currentProgram { 0 };

    double currentSampleRate = 44100.0;
    bool hostBypassed = false; // audio thread only: the current block came through the host's bypass

    // The parameters' cells in the binding's order.
    std::array<std::atomic<float>*, ParameterBinding::numParameters> cells {};
    BlockDriver driver;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TESKDynamicsAudioProcessor)
};
