#pragma once

#include "processor/dsp/LinearSmoother.h"
#include "processor/dsp/Oversampler.h"
#include "processor/dsp/StageSpec.h"
#include "processor/dsp/arch/KernelSet.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// What each bank's saturation sounds like: the VOICE and PULSE values side by side.
struct CharacterVoicing
{
    float driveCurvature;  // K1
    float bias;            // K2
    float warmthHarmonics; // K3
    float warmthCornerHz;
};

inline constexpr std::array<CharacterVoicing, 2> characterVoicings { {
    { 13.0f, 0.10f, 0.38f, 1150.0f }, // VOICE
    { 21.0f, 0.17f, 0.46f, 950.0f },  // PULSE
} };

// Saturation at eight times the sample rate: a drive-dependent two-stage soft clipper, a
// warmth section that lifts and saturates the low band, and a loudness compensation at the
// base rate that takes back most of the level the saturation adds. Both banks share one
// oversampler, whose frames hold each bank's two channels side by side, so a block goes in
// phases around it: beginBlock, up-sampling, saturate, down-sampling, endBlock.
class CharacterStage
{
public:
    static constexpr int oversamplingFactor = Oversampler::factor;
    static constexpr int channelsPerBank = 2;

    struct Spec
    {
        StageSpec stage;
        CharacterVoicing voicing;
        float amount = 0.0f; // 0..1, where the amount's ramp starts
    };

    // Sizes the stage's own buffers to the largest block, works out the coefficients and brings
    // every state to rest.
    void prepare (const Spec& spec);

    // When the bank becomes audible again only the warmth restarts; the compensation and the
    // amount's ramp carry on.
    void reset() noexcept;

    // The amount (0..1) the stage ramps to, over the oversampled samples of the blocks to come.
    void setAmount (float amount) noexcept { character.setTarget (amount); }
    // Before the first block: the amount stands where prepare would have put it.
    void startAt (float amount) noexcept { character.setCurrentAndTarget (amount); }

    // One block of the bank, the same for every phase.
    struct Block
    {
        juce::AudioBuffer<float>& wet;
        // The host buffer's channel count: with one, channel 1 of the wet buffer holds stale
        // data that must not travel through the oversampler.
        int hostChannels;
        int numSamples;
        bool bankActive;
    };

    void beginBlock (const Block& block) noexcept;

    // Saturates this bank's two lanes of the oversampled frames in place; the compressor's
    // reading (its smoothed reduction in dB) drives the saturation harder as it reduces more.
    void saturate (const Block& block, const OversampledLanes& lanes, float reductionDbSmoothed) noexcept;

    // Loudness compensation of the down-sampled wet signal.
    void endBlock (const Block& block) noexcept;

    // The curve an amount gives, with the warmth's constants beside it.
    struct Shape
    {
        float drive, bias, tb, w, dryW, harm, hiW, s;
        // The clipper's normalisations and wet weights, folded into its products.
        float inverseNorm1, wetA, wetBOverNorm2;
        // The warmth's lift of the low band, (0.11 + 0.07 e3) s + 1, as lift + envelopeLift e3.
        float lift, envelopeLift;
        float lowpass, envelope, tb0, inverseSlope0, warmthDrive, warmthBias;
    };

    // What the stage holds between blocks, read-only, for tests and diagnostics.
    struct State
    {
        const LinearSmoother* amountRamp;
        const juce::AudioBuffer<float>* amounts;      // the character amount of every sample of the last block
        const juce::AudioBuffer<float>* preCharacter; // the last block's wet signal before the stage
        std::array<float, 2> warmthLowpass;
        std::array<float, 2> warmthEnvelope;
        float compPowerPre, compPowerPost, compGain; // the loudness compensation's powers and gain
        float powerCoefficient, gainCoefficient;
    };
    State state() const noexcept
    {
        return { &character,   &characterAmount, &preCharacter, warmthLowpass,    warmthEnvelope,
                 compPowerPre, compPowerPost,    compGain,      powerCoefficient, gainCoefficient };
    }

private:
    Shape makeShape (float amount, float grDrive) const noexcept;
    void shape (const OversampledLanes& lanes, float* amounts, int numOversampled, int channels,
                float grDrive) noexcept;
    void shapeSteadily (const OversampledLanes& lanes, const Shape& shape, int numOversampled) noexcept;
    void compensateRun (const Block& block, int start, int length) noexcept;
    // Turns a run's power ratios, in compensationRun, into the gains that take back a share of
    // the rise.
    void compensationGains (int length) noexcept;

    // The compensation's per-sample power ratios, then gains, for a run of a block.
    static constexpr int runLength = 64;
    alignas (16) std::array<float, runLength> compensationPowerPost {}; // mean squares, then their one-pole
    alignas (16) std::array<float, runLength> compensationPowerPre {};
    alignas (16) std::array<float, runLength> compensationRun {};
    alignas (16) std::array<float, runLength> compensationRise {}; // in decibels

    CharacterVoicing voicing = characterVoicings[0];
    LinearSmoother character;
    juce::AudioBuffer<float> preCharacter;
    juce::AudioBuffer<float> characterAmount;
    dsp::arch::KernelSet kernels {}; // eight lanes where there is AVX: the same arithmetic, four frames at a time

    std::array<float, 2> warmthLowpass {};
    std::array<float, 2> warmthEnvelope {};
    float compPowerPre = 0.0f;
    float compPowerPost = 0.0f;
    float compGain = 1.0f;

    float warmthLowpassCoefficient = 0.0f;
    float warmthEnvelopeCoefficient = 0.0f;
    float powerCoefficient = 0.0f;
    float gainCoefficient = 0.0f;
    float tb0 = 0.0f;
    float slope0 = 0.0f;
};
