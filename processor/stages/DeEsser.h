#pragma once

#include "processor/dsp/BandPassFilter.h"
#include "processor/dsp/LinearSmoother.h"
#include "processor/dsp/StageSpec.h"
#include "processor/dsp/arch/KernelSet.h"
#include "processor/stages/DeEsserAnalysis.h"
#include "processor/stages/StageSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// Removes sibilance from the VOICE wet signal by subtracting a dynamically controlled share of
// six band-pass signals. A band is cut only where a fast envelope detector, the spectral
// sibilance score and the frequency focus agree. It also renders the monitoring signals:
// LISTEN (the focus-weighted bands the detector hears) and DELTA (what is removed).
class DeEsser
{
public:
    static constexpr int numBands = DeEsserAnalysis::numBands;
    static constexpr int maxChannels = 2;

    struct Spec
    {
        StageSpec stage;
        // The LISTEN and DELTA switches as they stand at preparation: the audition starts from
        // there, without a fade.
        bool listen = false;
        bool delta = false;
    };

    // Computes the band coefficients for the sample rate and brings every state to rest.
    void prepare (const Spec& spec);
    // Before the first block: LISTEN and DELTA stand where prepare would have put them.
    void startAt (bool listen, bool delta) noexcept
    {
        fades.listen.setCurrentAndTarget (listen && ! delta ? 1.0f : 0.0f);
        fades.delta.setCurrentAndTarget (delta ? 1.0f : 0.0f);
    }

    // Restart after the VOICE chain was idle: filters, envelopes, reductions and scores start
    // from zero; the smoothed amount and the audition fades carry on.
    void reset() noexcept;

    // Where the audition goes: its weight in the output for every sample, and the signal for
    // every sample the de-esser processes (a sample it skips has weight 0).
    struct Audition
    {
        juce::AudioBuffer<float>& weight;
        juce::AudioBuffer<float>& signal;
    };

    // Processes channels 0..numChannels-1 of the wet signal in place and moves the audition
    // fades once per sample towards the switches in the settings.
    void process (juce::AudioBuffer<float>& wet, int numChannels, int numSamples, const DeEsserSettings& settings,
                  const Audition& audition) noexcept;

    // While LISTEN or DELTA is heard, or still fading out, the VOICE chain has to run.
    bool isAuditioning() const noexcept;
    // What the stage holds between blocks, read-only, for tests and diagnostics.
    struct State
    {
        std::array<BandPassCoefficients, numBands> coefficients;
        std::array<float, numBands> reductions; // each band's cut, 0 to 1
        float amountSmoothed = 0.0f;
        LinearSmoother listenFade;
        LinearSmoother deltaFade;
    };
    State state() const noexcept;

    // The spectral analysis that scores sibilance, with its own read-outs.
    const DeEsserAnalysis& analysis() const noexcept { return spectralAnalysis; }

private:
    // amount, rest power, envelope rise and fall, slow power, score
    using Bands = BandSet<numBands, 6, maxChannels>;

    // The bands, their cuts and their powers back to zero; rest() also the smoothed amount.
    void rest() noexcept;
    void clearBandStates() noexcept;

    // What the sample loop takes from its block: the channels, where the audition goes, and
    // the coefficients the block's settings give.
    struct SampleBlock
    {
        const DeEsserSettings* settings = nullptr;
        int channels = 0;
        int numSamples = 0;
        float channelScale = 0.0f;
        float* weightOut = nullptr;
        std::array<float*, maxChannels> data {};
        std::array<float*, maxChannels> heardOut {};
        float amount = 0.0f;
        float onsetPerUnit = 0.0f, shareOff = 0.0f, sharePerUnit = 0.0f, peakPerUnit = 0.0f;
        float scoreOff = 0.0f, scorePerUnit = 0.0f;
        Bands::Values listenWeight {};
        bool listenWeightsGlide = false;
    };
    // The samples of a block, the bands' lanes of type L at a time: eight where the processor
    // has AVX, else four.
    template <typename L>
    TESK_LANES_KERNEL void processSamples (SampleBlock& block) noexcept;

    double sampleRate = 44100.0;
    dsp::arch::KernelSet kernels {}; // eight lanes where there is AVX: a channel's bands in one register
    Bands bands;
    DeEsserAnalysis spectralAnalysis;

    Bands::Values deessReduction {};
    Bands::Values deessSlowPower {};
    float deessRestPower = 0.0f;
    float deessAmountSmoothed = 0.0f;
    Bands::Values deessScoreSmoothed {};

    // LISTEN's view of each band glides to a new focus or sharpness instead of jumping; after a
    // restart the first block takes its view at once.
    std::array<LinearSmoother, numBands> listenWeights {};
    bool listenWeightsSet = false;

    // Worked out again only when their knobs move.
    dsp::LastInputs<2> lastFocus; // focus, sharpness
    std::array<float, numBands> listenTargets {};
    Bands::Values focusWeight {};
    dsp::LastInputs<2> lastTimes; // attack, release
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;

    struct Fades
    {
        LinearSmoother listen;
        LinearSmoother delta;
    };
    Fades fades;
};
