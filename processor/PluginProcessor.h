#pragma once

#include "processor/CharacterStage.h"
#include "processor/Compressor.h"
#include "processor/DeEsser.h"
#include "processor/LinearSmoother.h"
#include "processor/ParameterIds.h"
#include "processor/ResonanceSuppressor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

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

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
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

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout();

    // VST3 and AU hosts bypass through the plug-in's own Bypass parameter, so they see exactly
    // its 30 parameters and bypass with its crossfade. Not under LV2: that wrapper would
    // overwrite the parameter from its enabled port on every block, undoing the user's switch;
    // LV2 hosts reach the same crossfade through processBlockBypassed.
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorValueTreeState parameters;

    // Meter values for the editor: the only data that flows from the audio thread to it.
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<float> inputLevelDb { -100.0f };
    std::atomic<float> outputLevelDb { -100.0f };

private:
    friend struct ProcessorProbe;

    using BankParams = ParameterTable::BankCells;

    struct BankSmoothers
    {
        LinearSmoother inputGain;
        LinearSmoother outputGain;
        LinearSmoother mix;
        LinearSmoother character;
    };

    static constexpr int numBanks = ParameterIds::numBanks;

    void cacheParameterCells();
    float currentValue (const char* parameterId) const;
    void writeLatencyReport (double exactLatency) const;
    void keepUnnamedParameters (juce::ValueTree& newState) const;
    static void makeValuesReadable (juce::ValueTree& newState);

    // The switches a block follows, read once at its start: a host may write them while the
    // block is under way, and every step of one block must act on the same reading.
    struct BlockSwitches
    {
        float mode = 0.0f;
        bool listen = false;
        bool delta = false;
        bool bypassed = false; // by the Bypass parameter or through the host's own bypass
    };
    BlockSwitches readSwitches() const noexcept;

    // The road of one block of at most maxBlockSize samples, in order.
    void processPiece (juce::AudioBuffer<float>& buffer, const BlockSwitches& switches) noexcept;
    struct BankSnapshot
    {
        Compressor::Settings compressor;
    };
    void snapshotParameters (std::array<BankSnapshot, numBanks>& snapshots) noexcept;
    bool updateBankActivity (const BlockSwitches& switches) noexcept;
    float runDetection (const juce::AudioBuffer<float>& buffer, const std::array<BankSnapshot, numBanks>& snapshots,
                        float mode, int numChannels, int numSamples) noexcept;
    float moveModeFade (float mode, int numSamples) noexcept;
    void runCharacter (int hostChannels, int numSamples) noexcept;
    void runVoiceStages (bool voiceActive, const BlockSwitches& switches, int numChannels, int numSamples) noexcept;
    double runOutput (juce::AudioBuffer<float>& buffer, bool bypassed, int numChannels, int numSamples) noexcept;
    void updateMeters (double inputEnergy, double outputEnergy, float gainReduction, int numChannels,
                       int numSamples) noexcept;

    // A bank that becomes audible again starts its stages from rest.
    void resetVoiceChain() noexcept;

    std::array<BankParams, numBanks> bankParams;
    std::atomic<float>* modeParam = nullptr;
    std::atomic<float>* bypassParam = nullptr;

    // The VOICE chain's own stages after the character stage.
    ResonanceSuppressor resonanceSuppressor;
    DeEsser deEsser;

    std::array<Compressor, numBanks> compressors;

    double currentSampleRate = 44100.0;
    int maxBlockSize = 0;
    int reportedLatency = 0;
    int dryDelayLength = 0;
    // The dry and the bypass delay lines have the same length and advance together, so one
    // position serves both.
    int dryDelayWritePos = 0;

    // One 8x oversampler carries both banks' two channels side by side.
    Oversampler oversampler;
    std::array<CharacterStage, numBanks> characterStages;

    std::array<juce::AudioBuffer<float>, numBanks> wetBuffers;
    std::array<juce::AudioBuffer<float>, numBanks> dryBuffers;
    std::array<juce::AudioBuffer<float>, numBanks> dryDelays;
    juce::AudioBuffer<float> modeFadeBuffer;
    juce::AudioBuffer<float> auditionWeightBuffer;
    juce::AudioBuffer<float> auditionBuffer;
    juce::AudioBuffer<float> bypassDelay;

    std::array<BankSmoothers, numBanks> bankSmoothers;

    float modeFade = 0.0f;
    float bypassFade = 0.0f;
    bool hostBypassed = false; // audio thread only: the current block came through the host's bypass
    float meterPowerIn = 0.0f;
    float meterPowerOut = 0.0f;
    std::array<bool, numBanks> bankActive { true, true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TESKDynamicsAudioProcessor)
};
