#pragma once

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/StageSpec.h"
#include "processor/dsp/arch/KernelSet.h"
#include "processor/stages/StageSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// Detector and gain state of one bank's compressor; it lives across blocks and is only ever
// brought back to rest by preparation, never by mode changes or bypass.
struct CompressorState
{
    float levelEnvelope = 0.0f;
    float smoothedGain = 1.0f;
    float fastEnvelope = 0.0f;
    float slowEnvelope = 0.0f;
    float reductionDbSmoothed = 0.0f;
    float transientEnvelope = 0.0f;
};

// What makes VOICE gentle and PULSE snappy: the two banks run the same compressor with these.
struct CompressorVoicing
{
    double fastEnvelopeSeconds;
    double slowEnvelopeSeconds;
    float transientScale;
    double transientRiseSeconds;
    double transientFallSeconds;
    float releaseScale;
    float kneeWidthDb;
    float transientRelief;
    double gainSmoothingSeconds;
};

inline constexpr std::array<CompressorVoicing, 2> compressorVoicings { {
    // fast    slow    scale  rise     fall    release knee   relief gain
    { 0.002, 0.038, 0.95f, 0.0015, 0.045, 1.0f, 10.0f, 0.92f, 0.003 }, // VOICE
    { 0.0006, 0.022, 1.2f, 0.0005, 0.065, 0.7f, 3.0f, 0.94f, 0.001 },  // PULSE
} };

// Feed-forward peak compressor with a soft knee whose reduction relaxes on transients.
class Compressor
{
public:
    using Settings = CompressorSettings;

    struct Spec
    {
        StageSpec stage;
        CompressorVoicing voicing;
    };

    void prepare (const Spec& spec) noexcept;

    // Back to rest, readings included. Only preparation calls for it: a bank that falls silent
    // or is bypassed keeps listening, so its detector never restarts.
    void reset() noexcept;

    // One bank's block: the input-gained signal in, the compressed one out, channels
    // 0..numChannels-1.
    struct Block
    {
        const juce::AudioBuffer<float>& input;
        juce::AudioBuffer<float>& output;
        int numChannels;
        int numSamples;
    };

    // Detects and applies the gain with the settings of setBlockSettings sample by sample; the
    // readings' decibels a run of samples at a time.
    void process (const Block& block) noexcept;

    // Several compressors' blocks of the same length (the two banks'), each with the floats its
    // own process gives, stepped together so that their chains of one-pole steps overlap.
    template <size_t N>
    static void processTogether (const std::array<Compressor*, N>& compressors,
                                 const std::array<Block, N>& blocks) noexcept;

    // Threshold, ratio and times are taken once per block, never smoothed inside it.
    void setBlockSettings (const Settings& settings) noexcept;

    // Measures one sample's peak (already input-gained) and updates the applied gain: the
    // plain reference of process, one sample and one libm call at a time.
    void processSample (float peak) noexcept;

    float gain() const noexcept { return state.smoothedGain; }
    float gainReductionDb() const noexcept { return reductionDb; }
    float targetGainDb() const noexcept { return targetDb; }
    // The reduction smoothed for the ear, which drives the character stage.
    float reading() const noexcept { return state.reductionDbSmoothed; }

    CompressorState state;

private:
    // What the envelopes step with, copied out for a run so that the compiler keeps it all in
    // registers rather than reading it back after every store.
    struct DetectorConstants
    {
        float fast, slow, transientRise, transientFall, transientScale, transientAmount, attack, release;
    };
    DetectorConstants detectorConstants() const noexcept;
    // Steps the envelopes, which never depend on the gain.
    static void detect (CompressorState& envelopes, const DetectorConstants& constants, float peak) noexcept;
    // The gain computer: the target from the envelopes, and the applied gain one step towards it.
    void followTarget() noexcept;
    // The reduction the static curve (threshold, ratio, knee) asks for at a level.
    float curveReductionDb (float levelDb) const noexcept;
    template <size_t N>
    static void processRuns (const std::array<Compressor*, N>& compressors, const std::array<Block, N>& blocks,
                             int start, int length) noexcept;
    // Each sample's peak over the channels, of the samples that are audio.
    static void peaksOf (const float* const* input, int numChannels, int start, int length, float* peaks) noexcept;
    // A run's target gains from its envelopes.
    void computeTargetGains (int length) noexcept;
    void applyGains (const Block& block, int start, int length) const noexcept;
    // The run's applied gains in decibels, in their place.
    void readingDecibels (int length) noexcept;

    // A run's envelopes, their decibels, targets and target gains; then the applied gains and
    // their readings in decibels, with the logarithms between.
    static constexpr int runLength = 64;
    struct Run
    {
        alignas (16) std::array<float, runLength> peak;
        alignas (16) std::array<float, runLength> level;
        alignas (16) std::array<float, runLength> relief;
        alignas (16) std::array<float, runLength> levelDb;
        alignas (16) std::array<float, runLength> targetDb;
        alignas (16) std::array<float, runLength> targetGain;
        alignas (16) std::array<float, runLength> gain;
        alignas (16) std::array<float, runLength> logarithm;
    };
    Run run {};
    dsp::arch::KernelSet kernels = dsp::arch::KernelSet::fourLanes; // the reading's logarithms

    CompressorVoicing voicing = compressorVoicings[0];
    double sampleRate = 44100.0;

    float fastCoefficient = 0.0f;
    float slowCoefficient = 0.0f;
    float transientRiseCoefficient = 0.0f;
    float transientFallCoefficient = 0.0f;
    float gainCoefficient = 0.0f;
    float readingCoefficient = 0.0f;

    dsp::LastInputs<5> lastSettings; // what the values below were worked out from
    float thresholdDb = 0.0f;
    float slope = 0.0f; // 1 - 1/ratio
    float quietLevel = 0.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float transientAmount = 0.0f;

    float reductionDb = 0.0f;
    float targetDb = 0.0f;
};
