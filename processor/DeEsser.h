#pragma once

#include "processor/BandPassFilter.h"
#include "processor/DeEsserAnalysis.h"
#include "processor/LinearSmoother.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The de-esser's controls as read once per block; the defaults are the parameters' defaults.
struct DeEsserSettings
{
    float amountPercent = 0.0f;
    float sensitivityPercent = 50.0f;
    float focusHz = 6500.0f;
    float sharpnessPercent = 55.0f;
    float attackMs = 2.0f;
    float releaseMs = 65.0f;
    float maxReductionDb = 12.0f;
    bool listen = false;
    bool delta = false;
};

// Removes sibilance from the VOICE wet signal by subtracting a dynamically controlled share of
// six band-pass signals. A band is cut only where a fast envelope detector, the spectral
// sibilance score and the frequency focus agree. It also renders the monitoring signals:
// LISTEN (the focus-weighted bands the detector hears) and DELTA (what is removed).
class DeEsser
{
public:
    static constexpr int numBands = DeEsserAnalysis::numBands;
    static constexpr int maxChannels = 2;

    // Computes the band coefficients for the sample rate and brings every state to rest.
    void prepare (double sampleRate);

    // Restart after the VOICE chain was idle: filters, envelopes, reductions and scores start
    // from zero; the smoothed amount carries on.
    void reset() noexcept;

    // Processes channels 0..numChannels-1 of the wet signal in place. Sets the targets of the
    // two audition fades and advances them once per sample, writes the audition weight for
    // every sample and the audition signal for every sample it processes.
    void process (juce::AudioBuffer<float>& wet, int numChannels, int numSamples, const DeEsserSettings& settings,
                  LinearSmoother& listenFade, LinearSmoother& deltaFade, juce::AudioBuffer<float>& auditionWeight,
                  juce::AudioBuffer<float>& audition) noexcept;

    const BandPassCoefficients& bandCoefficients (int band) const noexcept
    {
        return coefficients[static_cast<size_t> (band)];
    }
    float reduction (int band) const noexcept { return deessReduction[static_cast<size_t> (band)]; }
    float amountSmoothed() const noexcept { return deessAmountSmoothed; }
    const DeEsserAnalysis& analysis() const noexcept { return spectralAnalysis; }

private:
    using Bands = BandPassBank<numBands>;

    void rest() noexcept;

    // One-pole coefficients of the fixed time constants, worked out once per sample rate.
    struct Smoothing
    {
        float amount = 0.0f, rest = 0.0f, envelopeRise = 0.0f, envelopeFall = 0.0f, slow = 0.0f, score = 0.0f;
    };

    double sampleRate = 44100.0;
    std::array<BandPassCoefficients, numBands> coefficients {};
    Bands::Coefficients bankCoefficients;
    Smoothing smoothing;
    DeEsserAnalysis spectralAnalysis;

    std::array<Bands::State, maxChannels> deessBandState {};
    Bands::Values deessReduction {};
    Bands::Values deessSlowPower {};
    float deessRestPower = 0.0f;
    float deessAmountSmoothed = 0.0f;
    Bands::Values deessScoreSmoothed {};

    // LISTEN's view of each band glides to a new focus or sharpness instead of jumping; after a
    // restart the first block takes its view at once.
    std::array<LinearSmoother, numBands> listenWeights {};
    bool listenWeightsSet = false;
};
