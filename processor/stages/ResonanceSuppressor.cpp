#include "processor/stages/ResonanceSuppressor.h"

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/arch/KernelSet.h"

#include <algorithm>
#include <cmath>

namespace
{
// Band centres sit where voices and small rooms tend to ring; the Q rises towards the
// middle, where resonances are narrowest, and eases at the top band.
constexpr std::array<float, ResonanceSuppressor::numBands> bandFrequencies { 420.0f,  720.0f,  1150.0f, 1900.0f,
                                                                             3100.0f, 4900.0f, 7600.0f };
constexpr std::array<float, ResonanceSuppressor::numBands> bandQs { 3.1f, 3.2f, 3.4f, 3.6f, 3.8f, 3.7f, 3.4f };

constexpr double amountSeconds = 0.022;
constexpr double envelopeRiseSeconds = 0.0035;
constexpr double envelopeFallSeconds = 0.085;
constexpr double inputPowerSeconds = 0.055;
constexpr double gainRiseSeconds = 0.005;
constexpr double gainFallSeconds = 0.1;

// Below this the smoothed amount counts as off and the stage rests.
constexpr float restingAmount = 1e-5f;

// A band is "peaked" from this ratio to its neighbours' geometric mean on, fully so 0.95
// further.
constexpr float peakOnset = 1.04f;
constexpr float peakPerUnit = 1.0f / 0.95f;
constexpr float neighbourFloor = 1e-15f;
constexpr float ratioFloor = 1e-10f;

// Silence and near-silence are never treated: the gate opens over the first 8e-7 of power.
constexpr float gateFloor = 1e-9f;
constexpr float gatePerUnit = 1.0f / 8e-7f;

// The band must carry at least this share of the total power before it is cut.
constexpr float shareOnset = 0.003f;
constexpr float sharePerUnit = 1.0f / 0.038f;

// At full amount a band is cut by at most 0.96 x 0.94 of its band signal, never removed.
constexpr float maxBandGain = 0.94f;
constexpr float subtractScale = 0.96f;
// An unpeaked band still receives a third of the cut, scaled by its share of the power.
constexpr float unpeakedCut = 0.33f;

using dsp::clamp01;
} // namespace

void ResonanceSuppressor::prepare (const StageSpec& spec)
{
    kernels = dsp::arch::kernelSet();
    bands.prepare (bandFrequencies, bandQs,
                   { amountSeconds, envelopeRiseSeconds, envelopeFallSeconds, inputPowerSeconds, gainRiseSeconds,
                     gainFallSeconds },
                   spec.sampleRate);

    reset();
    resonanceAmount = 0.0f;
}

void ResonanceSuppressor::reset() noexcept
{
    clearBands();
}

void ResonanceSuppressor::clearBands() noexcept
{
    bands.clearStates();

    resonanceBandGain.fill (0.0f);
    resonanceInputPower = 0.0f;
}

ResonanceSuppressor::State ResonanceSuppressor::state() const noexcept
{
    State now { bands.coefficients, {}, resonanceAmount };
    std::copy_n (resonanceBandGain.begin(), numBands, now.bandGains.begin());
    return now;
}

void ResonanceSuppressor::process (juce::AudioBuffer<float>& wet, int numChannels, int numSamples,
                                   const Settings& settings) noexcept
{
    const auto channels = std::clamp (numChannels, 0, maxChannels);
    if (channels == 0)
        return;

    const auto target = clamp01 (settings.amountPercent / 100.0f);

    // Off and at rest, as at the defaults: every sample would only clear the bands again.
    if (target == 0.0f && resonanceAmount == 0.0f)
    {
        clearBands();
        return;
    }
    SampleBlock block;
    block.channels = channels;
    block.numSamples = numSamples;
    block.target = target;
    for (int c = 0; c < channels; ++c)
        block.data[static_cast<size_t> (c)] = wet.getWritePointer (c);

    dsp::arch::run (kernels,
                    [&] (auto lanes) TESK_LANES_LAMBDA { processSamples<typename decltype (lanes)::type> (block); });
}

// The samples go in runs, each in passes: the smoothed amount, the bands, the cuts' targets, then
// the cuts themselves. A sample's way from its band-passes through the detectors to its cut is
// long and serial; a sample at a time, the processor could barely overlap one sample with the
// next. In passes, only the filters and one-poles wait on the sample before, and the detectors
// of a whole run are free to overlap.
template <typename L>
TESK_LANES_KERNEL void ResonanceSuppressor::processSamples (const SampleBlock& block) noexcept
{
    const auto channels = static_cast<size_t> (block.channels);
    const auto target = block.target;
    const auto [cAmount, cRise, cFall, cPower, cGainRise, cGainFall] = bands.smoothing;
    const auto channelScale = 1.0f / static_cast<float> (channels);
    constexpr auto samplesPerRun = 32;

    std::array<float, samplesPerRun> amounts, powers;
    std::array<std::array<Bands::Values, maxChannels>, samplesPerRun> bandOutput;
    std::array<Bands::Neighbours, samplesPerRun> neighbours;
    std::array<Bands::Values, samplesPerRun> bandTargets;

    for (int runStart = 0; runStart < block.numSamples; runStart += samplesPerRun)
    {
        const auto runLength = static_cast<size_t> (std::min (samplesPerRun, block.numSamples - runStart));
        std::array<float*, maxChannels> data {};
        for (size_t c = 0; c < channels; ++c)
            data[c] = block.data[c] + runStart;

        // Turned off, the stage comes to rest once the amount has died away, and stays there.
        auto active = runLength;
        for (size_t i = 0; i < runLength; ++i)
        {
            auto& amount = resonanceAmount;
            amount = cAmount * amount + (1.0f - cAmount) * target;
            if (target == 0.0f && amount < restingAmount)
            {
                active = i;
                break;
            }
            amounts[i] = amount;
        }

        for (size_t i = 0; i < active; ++i)
        {
            auto inputSquares = 0.0f;
            Bands::Values bandPower {};

            for (size_t c = 0; c < channels; ++c)
            {
                const auto x = data[c][i];
                inputSquares += x * x;

                bands.template run<L> (c, x, cRise, cFall, bandOutput[i][c].data());
                for (size_t band = 0; band < numBands; ++band)
                    bandPower[band] += bands.envelope (c, band);
            }

            auto& power = resonanceInputPower;
            power = cPower * power + (1.0f - cPower) * inputSquares * channelScale;
            powers[i] = power;

            // Each band beside its two neighbours; the outer bands count themselves as their
            // missing neighbour.
            auto& around = neighbours[i];
            around = {};
            for (size_t band = 0; band < numBands; ++band)
                around[band + 1] = bandPower[band] * channelScale;
            around[0] = around[1];
            around[numBands + 1] = around[numBands];
        }

        for (size_t i = 0; i < active; ++i)
        {
            const auto power = powers[i];
            const auto amount = amounts[i];
            const auto gate = clamp01 ((power - gateFloor) * gatePerUnit);
            const auto inversePower = 1.0f / (power + gateFloor);
            const auto amountScale = (0.78f + 0.22f * amount) * amount * maxBandGain * gate;

            for (size_t lanes = 0; lanes < Bands::Bank::lanes; lanes += L::width)
            {
                const auto zero = L::fill (0.0f);
                const auto one = L::fill (1.0f);
                const auto* const around = neighbours[i].data() + lanes;
                const auto e = L::load (around + 1);
                const auto sides = L::load (around) * L::load (around + 2);
                const auto ratio = e / (L::sqrt (L::max (sides, L::fill (neighbourFloor))) + L::fill (ratioFloor));
                const auto peak = L::clamp ((ratio - L::fill (peakOnset)) * L::fill (peakPerUnit), zero, one);
                const auto share =
                    L::clamp ((e * L::fill (inversePower) - L::fill (shareOnset)) * L::fill (sharePerUnit), zero, one);
                const auto bandTarget =
                    L::fill (amountScale) * (L::fill (unpeakedCut) + L::fill (1.0f - unpeakedCut) * peak) * share;
                bandTarget.store (bandTargets[i].data() + lanes);
            }
        }

        for (size_t i = 0; i < active; ++i)
        {
            Bands::Bank::template follow<L> (resonanceBandGain, bandTargets[i], cGainRise, cGainFall);

            for (size_t c = 0; c < channels; ++c)
            {
                auto cut = 0.0f;
                for (size_t band = 0; band < numBands; ++band)
                    cut += bandOutput[i][c][band] * resonanceBandGain[band];

                data[c][i] -= subtractScale * cut;
            }
        }

        if (active < runLength)
        {
            // The amount stays at zero from here, so every sample left would only rest again.
            resonanceAmount = 0.0f;
            clearBands();
            return;
        }
    }
}
