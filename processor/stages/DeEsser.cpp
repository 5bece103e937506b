#include "processor/stages/DeEsser.h"

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/FastMath.h"
#include "processor/dsp/arch/KernelSet.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr auto& bandFrequencies = DeEsserAnalysis::bandCentresHz;
// Broad bands: neighbouring bands overlap, so a cut between two centres stays smooth.
constexpr float bandQ = 1.35f;
// The lower bands are mostly voiced energy and may only be cut a little.
constexpr std::array<float, 8> bandWeights { 0.18f, 0.18f, 0.55f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f };

constexpr double amountSeconds = 0.018;
constexpr double restPowerSeconds = 0.032;
constexpr double envelopeRiseSeconds = 0.00075;
constexpr double envelopeFallSeconds = 0.031;
constexpr double slowPowerSeconds = 0.115;
constexpr double scoreSeconds = 0.012;
// Attack and release controls are floored here so a one-pole step never divides by zero.
constexpr float minimumTimeMs = 0.05f;

// The stage wakes up only for a smoothed amount at least this large.
constexpr float restingAmount = 1e-6f;

// The "rest" of the signal is what remains with the bands largely taken out; a band's
// dominance is its power against that rest.
constexpr float restBandScale = 0.65f;

// Below about -100 dB of band power nothing is cut; the gate opens over the next 7.5e-8.
constexpr float levelGateFloor = 1e-11f;
constexpr float levelGatePerUnit = 1.0f / 7.5e-8f;
constexpr float slowPowerFloor = 2e-9f;

// Onset: band power above its own 115 ms average.
constexpr float onsetScale = 0.82f;
constexpr float onsetRatio = 1.12f;
// Peak: band power above the geometric mean of its neighbours; the outer bands compare
// against a fraction of the rest signal instead of a missing neighbour.
constexpr float peakScale = 0.72f;
constexpr float peakRatio = 0.55f;
constexpr float edgeNeighbourScale = 0.12f;
constexpr float peakFloor = 2e-9f;
constexpr float neighbourFloor = 1e-12f;
constexpr float shareFloor = 1e-10f;
// A more strongly peaked band is cut deeper.
constexpr float deepPeakRatio = 0.8f;
constexpr float deepPeakPerUnit = 1.0f / 2.7f;
constexpr float deepPeakFloor = 1e-10f;
constexpr float unpeakedDepth = 0.6f;

using dsp::clamp01;
} // namespace

void DeEsser::prepare (const Spec& spec)
{
    sampleRate = spec.stage.sampleRate;
    kernels = dsp::arch::kernelSet();
    lastTimes.forget(); // the coefficients depend on the rate

    std::array<float, numBands> qs {};
    qs.fill (bandQ);
    bands.prepare (
        bandFrequencies, qs,
        { amountSeconds, restPowerSeconds, envelopeRiseSeconds, envelopeFallSeconds, slowPowerSeconds, scoreSeconds },
        sampleRate);

    spectralAnalysis.prepare (sampleRate);
    rest();
    deessScoreSmoothed.fill (0.0f);

    // LISTEN and DELTA fade like a level change, and a new focus or sharpness reshapes what
    // LISTEN plays over the same time.
    const auto levelRamp = dsp::rampSamples (dsp::levelRampSeconds, sampleRate);
    for (auto& weight : listenWeights)
        weight.reset (levelRamp);
    listenWeightsSet = false;

    // DELTA wins over LISTEN.
    fades.listen.reset (levelRamp);
    fades.listen.setCurrentAndTarget (spec.listen && ! spec.delta ? 1.0f : 0.0f);
    fades.delta.reset (levelRamp);
    fades.delta.setCurrentAndTarget (spec.delta ? 1.0f : 0.0f);
}

DeEsser::State DeEsser::state() const noexcept
{
    State now { bands.coefficients, {}, deessAmountSmoothed, fades.listen, fades.delta };
    std::copy_n (deessReduction.begin(), numBands, now.reductions.begin());
    return now;
}

bool DeEsser::isAuditioning() const noexcept
{
    return ! (fades.listen.getCurrentValue() <= 0.0f && fades.delta.getCurrentValue() <= 0.0f
              && ! fades.listen.isRamping() && ! fades.delta.isRamping());
}

void DeEsser::reset() noexcept
{
    const auto amount = deessAmountSmoothed;
    rest();
    deessAmountSmoothed = amount;
    deessScoreSmoothed.fill (0.0f);
    spectralAnalysis.reset();
    listenWeightsSet = false;
}

void DeEsser::rest() noexcept
{
    clearBandStates();
    deessAmountSmoothed = 0.0f;
}

void DeEsser::clearBandStates() noexcept
{
    bands.clearStates();

    deessReduction.fill (0.0f);
    deessSlowPower.fill (0.0f);
    deessRestPower = 0.0f;
}

void DeEsser::process (juce::AudioBuffer<float>& wet, int numChannels, int numSamples, const DeEsserSettings& settings,
                       const Audition& audition) noexcept
{
    const auto channels = std::clamp (numChannels, 0, maxChannels);

    // DELTA wins over LISTEN.
    fades.listen.setTarget (settings.listen && ! settings.delta ? 1.0f : 0.0f);
    fades.delta.setTarget (settings.delta ? 1.0f : 0.0f);

    const auto amount = settings.amountPercent / 100.0f;
    const auto s = settings.sensitivityPercent / 100.0f;
    const auto sharpness = settings.sharpnessPercent / 100.0f;

    if (lastTimes.changed ({ settings.attackMs, settings.releaseMs }))
    {
        attackCoefficient = dsp::onePoleCoefficient (
            0.001 * static_cast<double> (std::max (settings.attackMs, minimumTimeMs)), sampleRate);
        releaseCoefficient = dsp::onePoleCoefficient (
            0.001 * static_cast<double> (std::max (settings.releaseMs, minimumTimeMs)), sampleRate);
    }
    // Higher sensitivity lowers every detector's threshold and steepens its response. Each
    // range is taken as its reciprocal: a product per sample instead of a division.
    const auto onsetPerUnit = 1.0f / (2.9f - 1.35f * s);
    const auto shareOff = 0.024f - 0.022f * s;
    const auto sharePerUnit = 1.0f / (0.095f - 0.068f * s);
    const auto peakPerUnit = 1.0f / (2.3f - 0.8f * s);
    const auto scoreOff = 0.17f - 0.1f * s;
    const auto scorePerUnit = 1.0f / (0.5f - 0.16f * s);

    // Sharpness narrows both the LISTEN view and the reduction around the focus frequency.
    if (lastFocus.changed ({ settings.focusHz, settings.sharpnessPercent }))
        for (size_t band = 0; band < numBands; ++band)
        {
            const auto octaves = static_cast<float> (
                std::abs (dsp::exact::log2 (static_cast<double> (bandFrequencies[band] / settings.focusHz))));
            listenTargets[band] = std::max (0.0f, 1.0f - (0.85f + 1.65f * sharpness) * octaves);
            focusWeight[band] = clamp01 (1.0f - (0.4f + 1.3f * sharpness) * octaves);
        }

    Bands::Values listenWeight {};
    auto listenWeightsGlide = false;
    for (size_t band = 0; band < numBands; ++band)
    {
        const auto listenTarget = listenTargets[band];
        auto& glide = listenWeights[band];
        if (listenWeightsSet)
            glide.setTarget (listenTarget);
        else
            glide.setCurrentAndTarget (listenTarget);
        listenWeight[band] = glide.getCurrentValue();
        listenWeightsGlide = listenWeightsGlide || glide.isRamping();
    }
    listenWeightsSet = true;

    // Nothing to cut and nothing to audition, as at the defaults: every sample would only bring
    // the stage to rest again, so the block does that once.
    if (settings.amountPercent == 0.0f && ! settings.listen && ! settings.delta && deessAmountSmoothed == 0.0f
        && ! isAuditioning())
    {
        // Step by step, as the sample loop moves them, so they round the same way.
        if (listenWeightsGlide)
            for (auto& glide : listenWeights)
                for (int i = 0; i < numSamples; ++i)
                    glide.next();
        std::fill (audition.weight.getWritePointer (0), audition.weight.getWritePointer (0) + numSamples, 0.0f);
        rest();
        return;
    }

    SampleBlock block;
    block.settings = &settings;
    block.channels = channels;
    block.numSamples = numSamples;
    block.channelScale = channels > 0 ? 1.0f / static_cast<float> (channels) : 0.0f;
    block.weightOut = audition.weight.getWritePointer (0);
    for (int c = 0; c < channels; ++c)
    {
        block.data[static_cast<size_t> (c)] = wet.getWritePointer (c);
        block.heardOut[static_cast<size_t> (c)] = audition.signal.getWritePointer (c);
    }
    block.amount = amount;
    block.onsetPerUnit = onsetPerUnit;
    block.shareOff = shareOff;
    block.sharePerUnit = sharePerUnit;
    block.peakPerUnit = peakPerUnit;
    block.scoreOff = scoreOff;
    block.scorePerUnit = scorePerUnit;
    block.listenWeight = listenWeight;
    block.listenWeightsGlide = listenWeightsGlide;

    dsp::arch::run (kernels,
                    [&] (auto lanes) TESK_LANES_LAMBDA { processSamples<typename decltype (lanes)::type> (block); });
}

// The samples go in runs, each in passes: the fades and the smoothed amount; the bands; the
// detectors and the cuts' targets; then the cuts and the audition. A sample's way from its
// band-passes through the detectors to its cut is long and serial; a sample at a time, the
// processor could barely overlap one sample with the next. In passes, only the filters and
// one-poles wait on the sample before, and the detectors of a whole run are free to overlap.
template <typename L>
TESK_LANES_KERNEL void DeEsser::processSamples (SampleBlock& block) noexcept
{
    const auto& settings = *block.settings;
    const auto channels = static_cast<size_t> (block.channels);
    const auto channelScale = block.channelScale;
    const auto amount = block.amount;
    const auto [cAmount, cRest, cEnvRise, cEnvFall, cSlow, cScore] = bands.smoothing;
    const auto cAttack = attackCoefficient;
    const auto cRelease = releaseCoefficient;
    const auto onsetPerUnit = block.onsetPerUnit;
    const auto shareOff = block.shareOff;
    const auto sharePerUnit = block.sharePerUnit;
    const auto peakPerUnit = block.peakPerUnit;
    const auto scoreOff = block.scoreOff;
    const auto scorePerUnit = block.scorePerUnit;
    const auto listenWeightsGlide = block.listenWeightsGlide;
    constexpr auto samplesPerRun = 32;

    std::array<float, samplesPerRun> listenShares, deltaShares, amounts, restPowers;
    std::array<bool, samplesPerRun> needed;
    std::array<Bands::Values, samplesPerRun> listenWeightRun, scores, targets;
    std::array<std::array<Bands::Values, maxChannels>, samplesPerRun> bandOutput;
    std::array<Bands::Neighbours, samplesPerRun> neighbours;

    for (int runStart = 0; runStart < block.numSamples; runStart += samplesPerRun)
    {
        const auto runLength = static_cast<size_t> (std::min (samplesPerRun, block.numSamples - runStart));
        std::array<float*, maxChannels> data {}, heardOut {};
        for (size_t c = 0; c < channels; ++c)
        {
            data[c] = block.data[c] + runStart;
            heardOut[c] = block.heardOut[c] + runStart;
        }

        for (size_t i = 0; i < runLength; ++i)
        {
            if (listenWeightsGlide)
            {
                for (size_t band = 0; band < numBands; ++band)
                    block.listenWeight[band] = listenWeights[band].next();
                listenWeightRun[i] = block.listenWeight;
            }

            const auto lf = fades.listen.next();
            const auto df = fades.delta.next();
            const auto sum = lf + df;
            listenShares[i] = lf / std::max (sum, 1.0f);
            deltaShares[i] = df / std::max (sum, 1.0f);
            const auto weight = std::min (sum, 1.0f);
            block.weightOut[runStart + static_cast<int> (i)] = weight;

            // DELTA always listens at full amount, so the removed signal is audible at amount 0.
            const auto dw = deltaShares[i];
            const auto amountTarget = dw < 1.0f ? amount + (1.0f - amount) * dw : 1.0f;
            deessAmountSmoothed = cAmount * deessAmountSmoothed + (1.0f - cAmount) * amountTarget;

            needed[i] =
                channels > 0
                && (settings.listen || settings.delta || weight != 0.0f || deessAmountSmoothed >= restingAmount);
            // A sample that is not needed brings the stage to rest, its amount included.
            if (! needed[i])
                deessAmountSmoothed = 0.0f;
            amounts[i] = deessAmountSmoothed;
        }

        for (size_t first = 0; first < runLength;)
        {
            if (! needed[first])
            {
                clearBandStates();
                ++first;
                continue;
            }
            auto end = first;
            while (end < runLength && needed[end])
                ++end;

            for (auto i = first; i < end; ++i)
            {
                auto mono = 0.0f;
                for (size_t c = 0; c < channels; ++c)
                    mono += data[c][i];
                spectralAnalysis.pushAnalysisSample (mono * channelScale);
                scores[i] = {};
                for (size_t band = 0; band < numBands; ++band)
                    scores[i][band] = spectralAnalysis.score (static_cast<int> (band));

                auto restSquares = 0.0f;
                Bands::Values bandPower {};

                for (size_t c = 0; c < channels; ++c)
                {
                    const auto x = data[c][i];
                    auto bandSum = 0.0f;

                    bands.template run<L> (c, x, cEnvRise, cEnvFall, bandOutput[i][c].data());
                    for (size_t band = 0; band < numBands; ++band)
                    {
                        bandPower[band] += bands.envelope (c, band);
                        bandSum += bandOutput[i][c][band];
                    }

                    const auto r = x - restBandScale * bandSum;
                    restSquares += r * r;
                }

                deessRestPower = cRest * deessRestPower + (1.0f - cRest) * restSquares * channelScale;
                restPowers[i] = deessRestPower;

                // Each band beside its two neighbours; the outer bands compare against a share of
                // the rest.
                auto& around = neighbours[i];
                around = {};
                around[0] = around[numBands + 1] = edgeNeighbourScale * deessRestPower;
                for (size_t band = 0; band < numBands; ++band)
                    around[band + 1] = bandPower[band] * channelScale;
            }

            for (auto i = first; i < end; ++i)
            {
                const auto restPower = restPowers[i];
                Bands::Values cutDb {};
                for (size_t lanes = 0; lanes < Bands::Bank::lanes; lanes += L::width)
                {
                    const auto* const around = neighbours[i].data() + lanes;
                    const auto e = L::load (around + 1);

                    auto slow = L::load (deessSlowPower.data() + lanes);
                    const auto ratioSlow = e / (slow + L::fill (slowPowerFloor));
                    slow = L::fill (cSlow) * slow + L::fill (1.0f - cSlow) * e;
                    slow.store (deessSlowPower.data() + lanes);

                    const auto zero = L::fill (0.0f);
                    const auto one = L::fill (1.0f);
                    const auto levelGate =
                        L::clamp ((e - L::fill (levelGateFloor)) * L::fill (levelGatePerUnit), zero, one);
                    const auto onset =
                        L::fill (onsetScale)
                        * L::clamp ((ratioSlow - L::fill (onsetRatio)) * L::fill (onsetPerUnit), zero, one);

                    const auto share = e / (e + L::fill (restPower) + L::fill (shareFloor));
                    const auto dominance = L::clamp ((share - L::fill (shareOff)) * L::fill (sharePerUnit), zero, one);

                    const auto left = L::load (around);
                    const auto right = L::load (around + 2);
                    const auto geo = L::sqrt (L::max (left * right, L::fill (neighbourFloor)));
                    const auto peak =
                        L::fill (peakScale)
                        * L::clamp ((e / (geo + L::fill (peakFloor)) - L::fill (peakRatio)) * L::fill (peakPerUnit),
                                    zero, one);

                    const auto detect = L::max (L::max (onset, dominance), peak);

                    auto score = L::load (deessScoreSmoothed.data() + lanes);
                    score = L::fill (cScore) * score + L::fill (1.0f - cScore) * L::load (scores[i].data() + lanes);
                    score.store (deessScoreSmoothed.data() + lanes);
                    const auto spectral = L::clamp ((score - L::fill (scoreOff)) * L::fill (scorePerUnit), zero, one);

                    const auto deepPeak = L::clamp ((e / (geo + L::fill (deepPeakFloor)) - L::fill (deepPeakRatio))
                                                        * L::fill (deepPeakPerUnit),
                                                    zero, one);
                    const auto bandAmount = L::clamp (
                        L::load (bandWeights.data() + lanes)
                            * (L::fill (unpeakedDepth) + L::fill (1.0f - unpeakedDepth) * deepPeak) * spectral * detect,
                        zero, one);

                    const auto gainDb = L::fill (-settings.maxReductionDb) * L::fill (amounts[i]) * bandAmount
                                        * levelGate * L::load (focusWeight.data() + lanes);
                    gainDb.store (cutDb.data() + lanes);
                }

                // DELTA plays the cut alone, so even the smallest cut's share must be exact.
                static_assert (Bands::Bank::lanes == 8);
                dsp::lanes::cutShares<L> (cutDb.data(), targets[i].data());
            }

            for (auto i = first; i < end; ++i)
            {
                Bands::Bank::template follow<L> (deessReduction, targets[i], cAttack, cRelease);

                const auto& listenWeight = listenWeightsGlide ? listenWeightRun[i] : block.listenWeight;
                for (size_t c = 0; c < channels; ++c)
                {
                    auto removed = 0.0f;
                    auto heard = 0.0f;
                    for (size_t band = 0; band < numBands; ++band)
                    {
                        removed += deessReduction[band] * bandOutput[i][c][band];
                        heard += listenWeight[band] * bandOutput[i][c][band];
                    }

                    data[c][i] -= removed;
                    heardOut[c][i] = listenShares[i] * heard + deltaShares[i] * removed;
                }
            }

            first = end;
        }
    }
}
