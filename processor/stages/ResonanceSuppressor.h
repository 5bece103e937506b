#pragma once

#include "processor/dsp/BandPassFilter.h"
#include "processor/dsp/StageSpec.h"
#include "processor/dsp/arch/KernelSet.h"
#include "processor/stages/StageSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// Dynamic cut of ringing or boxy resonances on the VOICE wet signal: seven band-passes
// watch the signal, and a band that stands out against its neighbours while carrying a
// noticeable share of the power is cut by subtracting a scaled copy of its band output.
class ResonanceSuppressor
{
public:
    static constexpr int numBands = 7;
    static constexpr int maxChannels = 2;

    using Settings = ResonanceSettings;

    // Computes the band coefficients for the sample rate and brings every state to rest,
    // the smoothed amount included.
    void prepare (const StageSpec& spec);

    // Restart after the VOICE chain was idle: filters, band gains and input power start from
    // zero, while the smoothed amount carries on so the control does not jump.
    void reset() noexcept;

    // Processes channels 0..numChannels-1 of the wet signal in place.
    void process (juce::AudioBuffer<float>& wet, int numChannels, int numSamples, const Settings& settings) noexcept;

    // What the stage holds between blocks, read-only, for tests and diagnostics.
    struct State
    {
        std::array<BandPassCoefficients, numBands> coefficients;
        std::array<float, numBands> bandGains; // the share of each band that is cut
        float amount = 0.0f;                   // the smoothed amount, 0 to 1
    };
    State state() const noexcept;

private:
    // amount, envelope rise and fall, input power, gain rise and fall
    using Bands = BandSet<numBands, 6, maxChannels>;

    void clearBands() noexcept;

    struct SampleBlock
    {
        int channels = 0;
        int numSamples = 0;
        float target = 0.0f; // the amount, 0 to 1
        std::array<float*, maxChannels> data {};
    };
    // The samples of a block, the bands' lanes of type L at a time: eight where the processor
    // has AVX, else four.
    template <typename L>
    TESK_LANES_KERNEL void processSamples (const SampleBlock& block) noexcept;

    dsp::arch::KernelSet kernels {}; // eight lanes where there is AVX: a channel's bands in one register
    Bands bands;
    Bands::Values resonanceBandGain {};
    float resonanceInputPower = 0.0f;
    float resonanceAmount = 0.0f;
};
