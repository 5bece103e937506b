#pragma once

#include "processor/LinearSmoother.h"
#include "processor/Oversampler.h"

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
// oversampler, whose frames hold each bank's two channels side by side; a block goes
// beginBlock, up-sampling, saturate, down-sampling, endBlock.
class CharacterStage
{
public:
    static constexpr int oversamplingFactor = Oversampler::factor;
    static constexpr int channelsPerBank = 2;

    void prepare (double sampleRate, const CharacterVoicing& newVoicing);

    // When the bank becomes audible again only the warmth restarts; the compensation carries on.
    void resetWarmth() noexcept;

    struct Buffers
    {
        juce::AudioBuffer<float>& wet;
        juce::AudioBuffer<float>& preCharacter;
        juce::AudioBuffer<float>& characterAmount;
    };

    // hostChannels is the host buffer's channel count: with one, channel 1 of the wet buffer
    // holds stale data that must not travel through the oversampler.
    void beginBlock (Buffers buffers, int hostChannels, int numSamples, bool bankActive) noexcept;

    // Saturates this bank's two lanes of the oversampled frames, from firstLane on, in place.
    void saturate (float* frames, int firstLane, Buffers buffers, LinearSmoother& character, int hostChannels,
                   int numSamples, bool bankActive, float reductionDbSmoothed) noexcept;

    // Loudness compensation of the down-sampled wet signal.
    void endBlock (Buffers buffers, int hostChannels, int numSamples, bool bankActive) noexcept;

    std::array<float, 2> warmthLowpass {};
    std::array<float, 2> warmthEnvelope {};
    float compPowerPre = 0.0f;
    float compPowerPost = 0.0f;
    float compGain = 1.0f;

private:
    friend struct CharacterStageProbe;

    struct Shape
    {
        float drive, bias, tb, norm1, w, norm2, wA, wB, dryW, wetW, harm, hiW, s;
    };

    Shape makeShape (float amount, float grDrive) const noexcept;
    void shape (float* frames, int firstLane, LinearSmoother& character, float* amounts, int numOversampled,
                int channels, float grDrive) noexcept;
    void shapeSteadily (float* frames, int firstLane, const Shape& shape, int numOversampled) noexcept;

    CharacterVoicing voicing = characterVoicings[0];
    bool useEightLanes = false; // AVX at run time: the same arithmetic, four frames at a time

    float warmthLowpassCoefficient = 0.0f;
    float warmthEnvelopeCoefficient = 0.0f;
    float powerCoefficient = 0.0f;
    float gainCoefficient = 0.0f;
    float tb0 = 0.0f;
    float slope0 = 0.0f;
};
