#include "processor/stages/ResonanceSuppressor.h"

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/EightLanes.h"
#include "processor/dsp/FourLanes.h"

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
    eightLanes = hasEightLanes();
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

ResonanceSuppressor::Settings ResonanceSuppressor::Settings::read (const ParameterTable::BankCells& voiceCells) noexcept
{
    return { voiceCells.resonance->load() };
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

#if TESK_EIGHT_LANES
    if (eightLanes)
        processSamplesOnEightLanes (block);
    else
#endif
        processSamples<FourLanes> (block);
}

#if TESK_EIGHT_LANES
__attribute__ ((target ("avx"))) void
ResonanceSuppressor::processSamplesOnEightLanes (const SampleBlock& block) noexcept
{
    processSamples<EightLanes> (block);
}
#endif

template <typename L>
TESK_LANES_KERNEL void ResonanceSuppressor::processSamples (const SampleBlock& block) noexcept
{
    const auto channels = block.channels;
    const auto target = block.target;
    const auto& data = block.data;
    const auto [cAmount, cRise, cFall, cPower, cGainRise, cGainFall] = bands.smoothing;
    const auto channelScale = 1.0f / static_cast<float> (channels);

    std::array<std::array<float, Bands::Bank::lanes>, maxChannels> bandOutput {};
    std::array<float, numBands> bandPower {};

    for (int i = 0; i < block.numSamples; ++i)
    {
        auto& amount = resonanceAmount;
        amount = cAmount * amount + (1.0f - cAmount) * target;

        if (target == 0.0f && amount < restingAmount)
        {
            amount = 0.0f;
            clearBands();
            continue;
        }

        auto inputSquares = 0.0f;
        bandPower.fill (0.0f);

        for (size_t c = 0; c < static_cast<size_t> (channels); ++c)
        {
            const auto x = data[c][i];
            inputSquares += x * x;

            bands.template run<L> (c, x, cRise, cFall, bandOutput[c].data());
            for (size_t band = 0; band < numBands; ++band)
                bandPower[band] += bands.envelope (c, band);
        }

        auto& power = resonanceInputPower;
        power = cPower * power + (1.0f - cPower) * inputSquares * channelScale;

        // Each band beside its two neighbours; the outer bands count themselves as their
        // missing neighbour.
        Bands::Neighbours neighbours {};
        for (size_t band = 0; band < numBands; ++band)
            neighbours[band + 1] = bandPower[band] * channelScale;
        neighbours[0] = neighbours[1];
        neighbours[numBands + 1] = neighbours[numBands];

        const auto gate = clamp01 ((power - gateFloor) * gatePerUnit);
        const auto inversePower = 1.0f / (power + gateFloor);
        const auto amountScale = (0.78f + 0.22f * amount) * amount * maxBandGain * gate;

        Bands::Values bandTargets {};
        for (size_t lanes = 0; lanes < Bands::Bank::lanes; lanes += L::width)
        {
            const auto zero = L::fill (0.0f);
            const auto one = L::fill (1.0f);
            const auto e = L::load (neighbours.data() + lanes + 1);
            const auto around = L::load (neighbours.data() + lanes) * L::load (neighbours.data() + lanes + 2);
            const auto ratio = e / (L::sqrt (L::max (around, L::fill (neighbourFloor))) + L::fill (ratioFloor));
            const auto peak = L::clamp ((ratio - L::fill (peakOnset)) * L::fill (peakPerUnit), zero, one);
            const auto share =
                L::clamp ((e * L::fill (inversePower) - L::fill (shareOnset)) * L::fill (sharePerUnit), zero, one);
            const auto bandTarget =
                L::fill (amountScale) * (L::fill (unpeakedCut) + L::fill (1.0f - unpeakedCut) * peak) * share;
            bandTarget.store (bandTargets.data() + lanes);
        }
        Bands::Bank::template follow<L> (resonanceBandGain, bandTargets, cGainRise, cGainFall);

        for (size_t c = 0; c < static_cast<size_t> (channels); ++c)
        {
            auto cut = 0.0f;
            for (size_t band = 0; band < numBands; ++band)
                cut += bandOutput[c][band] * resonanceBandGain[band];

            data[c][i] -= subtractScale * cut;
        }
    }
}
