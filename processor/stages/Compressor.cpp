#include "processor/stages/Compressor.h"

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/FastMath.h"
#include "processor/dsp/arch/KernelSet.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double readingSeconds = 0.015;
constexpr double minimumTimeMs = 0.05;
constexpr float levelFloor = 1e-9f;
constexpr float gainFloor = 1e-8f;
constexpr float transientFloor = 0.08f;
} // namespace

void Compressor::prepare (const Spec& spec) noexcept
{
    sampleRate = spec.stage.sampleRate;
    voicing = spec.voicing;
    kernels = dsp::arch::kernelSet();

    fastCoefficient = dsp::onePoleCoefficient (voicing.fastEnvelopeSeconds, sampleRate);
    slowCoefficient = dsp::onePoleCoefficient (voicing.slowEnvelopeSeconds, sampleRate);
    transientRiseCoefficient = dsp::onePoleCoefficient (voicing.transientRiseSeconds, sampleRate);
    transientFallCoefficient = dsp::onePoleCoefficient (voicing.transientFallSeconds, sampleRate);
    gainCoefficient = dsp::onePoleCoefficient (voicing.gainSmoothingSeconds, sampleRate);
    readingCoefficient = dsp::onePoleCoefficient (readingSeconds, sampleRate);
    lastSettings.forget(); // the attack and release coefficients depend on the rate

    reset();
}

void Compressor::reset() noexcept
{
    state = CompressorState {};
    reductionDb = targetDb = 0.0f;
}

Compressor::DetectorConstants Compressor::detectorConstants() const noexcept
{
    return { fastCoefficient,        slowCoefficient, transientRiseCoefficient, transientFallCoefficient,
             voicing.transientScale, transientAmount, attackCoefficient,        releaseCoefficient };
}

// Inline: called for every sample of every run, where a call costs as much as half its work.
inline void Compressor::detect (CompressorState& envelopes, const DetectorConstants& k, float p) noexcept
{
    dsp::onePole (envelopes.fastEnvelope, p, k.fast);
    dsp::onePole (envelopes.slowEnvelope, p, k.slow);
    auto t = (envelopes.fastEnvelope - envelopes.slowEnvelope) / (envelopes.slowEnvelope + transientFloor)
             * k.transientScale;
    t = dsp::clamp01 (t) * k.transientAmount;
    dsp::onePole (envelopes.transientEnvelope, t, t > envelopes.transientEnvelope ? k.transientRise : k.transientFall);

    dsp::onePole (envelopes.levelEnvelope, p, p > envelopes.levelEnvelope ? k.attack : k.release);
}

// A sample that is not audio would hold the detector's envelopes down for seconds, or for good,
// so it is left out of the peak.
void Compressor::peaksOf (const float* const* input, int numChannels, int start, int length, float* peaks) noexcept
{
    using L = FourLanes;
    // Below the next float up from the ceiling is at or below it; NaN is neither.
    const auto aboveCeiling = L::fill (std::nextafter (dsp::signalCeiling, std::numeric_limits<float>::infinity()));
    const auto zero = L::fill (0.0f);
    auto i = 0;
    for (; i + 4 <= length; i += 4)
    {
        auto peak = zero;
        for (int c = 0; c < numChannels; ++c)
        {
            const auto level = L::abs (L::load (input[c] + start + i));
            peak = L::max (peak, L::selectGreater (aboveCeiling, level, level, zero));
        }
        peak.store (peaks + i);
    }
    for (; i < length; ++i)
    {
        auto peak = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            if (const auto level = std::abs (input[c][start + i]); dsp::isAudio (level) && level > peak)
                peak = level;
        peaks[i] = peak;
    }
}

void Compressor::process (const Block& block) noexcept
{
    processTogether<1> ({ this }, { block });
}

template <size_t N>
void Compressor::processTogether (const std::array<Compressor*, N>& compressors,
                                  const std::array<Block, N>& blocks) noexcept
{
    const auto numSamples = blocks[0].numSamples;
    for (int start = 0; start < numSamples; start += runLength)
        processRuns<N> (compressors, blocks, start, std::min (runLength, numSamples - start));
}

template void Compressor::processTogether<1> (const std::array<Compressor*, 1>&, const std::array<Block, 1>&) noexcept;
template void Compressor::processTogether<2> (const std::array<Compressor*, 2>&, const std::array<Block, 2>&) noexcept;

// The envelopes, the applied gain and the reading are chains of one-pole steps, each waiting for
// the one before; the compressors' chains are independent, so each sample steps all of them.
template <size_t N>
void Compressor::processRuns (const std::array<Compressor*, N>& compressors, const std::array<Block, N>& blocks,
                              int start, int length) noexcept
{
    const auto samples = static_cast<size_t> (length);

    // The envelopes first, which never depend on the gain.
    std::array<DetectorConstants, N> constants;
    std::array<CompressorState, N> envelopes;
    for (size_t k = 0; k < N; ++k)
    {
        auto& compressor = *compressors[k];
        peaksOf (blocks[k].input.getArrayOfReadPointers(), blocks[k].numChannels, start, length,
                 compressor.run.peak.data());
        constants[k] = compressor.detectorConstants();
        envelopes[k] = compressor.state;
    }
    for (size_t i = 0; i < samples; ++i)
        for (size_t k = 0; k < N; ++k)
        {
            auto& run = compressors[k]->run;
            detect (envelopes[k], constants[k], run.peak[i]);
            run.level[i] = envelopes[k].levelEnvelope;
            run.relief[i] = envelopes[k].transientEnvelope;
        }
    for (size_t k = 0; k < N; ++k)
        compressors[k]->state = envelopes[k];

    // Then the gain computer's target gains, and the applied gain one step towards each.
    std::array<float, N> gains;
    std::array<float, N> gainCoefficients;
    for (size_t k = 0; k < N; ++k)
    {
        compressors[k]->computeTargetGains (length);
        gains[k] = compressors[k]->state.smoothedGain;
        gainCoefficients[k] = compressors[k]->gainCoefficient;
    }
    for (size_t i = 0; i < samples; ++i)
        for (size_t k = 0; k < N; ++k)
        {
            auto& run = compressors[k]->run;
            dsp::onePole (gains[k], run.targetGain[i], gainCoefficients[k]);
            run.gain[i] = gains[k];
        }

    // Last the gains applied, and the reading: the applied gain back in decibels.
    std::array<float, N> readings;
    std::array<float, N> readingCoefficients;
    for (size_t k = 0; k < N; ++k)
    {
        auto& compressor = *compressors[k];
        compressor.state.smoothedGain = gains[k];
        compressor.applyGains (blocks[k], start, length);
        compressor.readingDecibels (length);
        readings[k] = compressor.state.reductionDbSmoothed;
        readingCoefficients[k] = compressor.readingCoefficient;
    }
    for (size_t i = 0; i < samples; ++i)
        for (size_t k = 0; k < N; ++k)
            readings[k] =
                readingCoefficients[k] * readings[k] - (1.0f - readingCoefficients[k]) * compressors[k]->run.gain[i];
    for (size_t k = 0; k < N; ++k)
    {
        auto& compressor = *compressors[k];
        compressor.state.reductionDbSmoothed = readings[k];
        compressor.reductionDb = -compressor.run.gain[samples - 1];
    }
}

void Compressor::computeTargetGains (int length) noexcept
{
    using L = FourLanes;
    const auto& levels = run.level;
    const auto& relief = run.relief;

    // The level decibels at once. Below the knee there is no reduction and no logarithm is read;
    // a quiet run takes none.
    auto& levelDb = run.levelDb;
    if (std::any_of (levels.begin(), levels.begin() + length, [this] (float level) { return level >= quietLevel; }))
        dsp::lanes::levelDecibelsRun (levels.data(), levelDb.data(), length, levelFloor, kernels);

    // The gain computer's targets, then their gains at once.
    auto& targets = run.targetDb;
    {
        // followTarget's arithmetic four samples at a time; lanes past the run's end are not kept.
        const auto knee = voicing.kneeWidthDb;
        const auto zero = L::fill (0.0f);
        const auto halfKnee = L::fill (knee / 2.0f);
        const auto lowerKnee = L::fill (-knee / 2.0f);
        for (int i = 0; i < length; i += 4)
        {
            const auto over = L::load (levelDb.data() + i) - L::fill (thresholdDb);
            const auto inKnee = (over + halfKnee) * (over + halfKnee) * L::fill (slope) / L::fill (2.0f * knee);
            // over >= knee / 2 ? over * slope : (over > -knee / 2 ? inKnee : 0); levels are finite.
            const auto curve = L::selectGreater (halfKnee, over, L::selectGreater (over, lowerKnee, inKnee, zero),
                                                 over * L::fill (slope));
            const auto reduction = L::selectGreater (L::fill (quietLevel), L::load (levels.data() + i), zero, curve);
            (L::fill (-1.0f) * reduction
             * (L::fill (1.0f) - L::fill (voicing.transientRelief) * L::load (relief.data() + i)))
                .store (targets.data() + i);
        }
    }
    targetDb = targets[static_cast<size_t> (length - 1)];
    // 0 dB, either sign, is a gain of exactly 1.
    auto& targetGains = run.targetGain;
    if (std::all_of (targets.data(), targets.data() + length, [] (float target) { return target == 0.0f; }))
        std::fill (targetGains.begin(), targetGains.begin() + length, 1.0f);
    else
        dsp::lanes::gainsRun (targets.data(), targetGains.data(), length, kernels);
}

void Compressor::applyGains (const Block& block, int start, int length) const noexcept
{
    const auto* const* input = block.input.getArrayOfReadPointers();
    auto* const* output = block.output.getArrayOfWritePointers();
    const auto& gains = run.gain;
    for (int c = 0; c < block.numChannels; ++c)
        for (int i = 0; i < length; ++i)
            output[c][start + i] = input[c][start + i] * gains[static_cast<size_t> (i)];
}

void Compressor::readingDecibels (int length) noexcept
{
    using L = FourLanes;
    auto& gains = run.gain;

    // A run at a time; lanes past the run's end compute nothing that is kept. A gain of exactly 1
    // reads exactly 0, so a run of them needs no logarithm.
    if (std::all_of (gains.begin(), gains.begin() + length, [] (float gain) { return gain == 1.0f; }))
    {
        std::fill (gains.begin(), gains.begin() + length, 0.0f);
        return;
    }

    const auto lanesLength = (length + 7) / 8 * 8;
    auto& logs = run.logarithm;
    for (int i = 0; i < lanesLength; i += 4)
        L::max (L::load (gains.data() + i), L::fill (gainFloor)).store (logs.data() + i);
    dsp::lanes::applyToRun (dsp::lanes::RunFunction::log10, logs.data(), lanesLength, kernels);

    const auto zero = L::fill (0.0f);
    for (int i = 0; i < length; i += 4)
    {
        auto* lanes = gains.data() + i;
        const auto gain = L::load (lanes);
        const auto gainDb = L::max (L::fill (20.0f) * L::load (logs.data() + i), L::fill (-100.0f));
        L::selectGreater (L::abs (gain - L::fill (1.0f)), zero, gainDb, zero).store (lanes);
    }
}

void Compressor::setBlockSettings (const Settings& settings) noexcept
{
    if (! lastSettings.changed (
            { settings.thresholdDb, settings.ratio, settings.attackMs, settings.releaseMs, settings.transientAmount }))
        return;

    thresholdDb = settings.thresholdDb;
    slope = 1.0f - 1.0f / settings.ratio;

    // A level envelope a decibel below where the knee starts gives exactly no reduction, so its
    // logarithm need not be taken; the decibel keeps the rounding of log10 well clear.
    const auto quietDb = thresholdDb - voicing.kneeWidthDb / 2.0f - 1.0f;
    quietLevel = dsp::dbToGain (quietDb);
    transientAmount = settings.transientAmount;

    const auto attackMs = std::max (minimumTimeMs, static_cast<double> (settings.attackMs));
    const auto releaseMs = std::max (minimumTimeMs, static_cast<double> (voicing.releaseScale * settings.releaseMs));
    attackCoefficient = dsp::onePoleCoefficient (attackMs * 0.001, sampleRate);
    releaseCoefficient = dsp::onePoleCoefficient (releaseMs * 0.001, sampleRate);
}

float Compressor::curveReductionDb (float levelDb) const noexcept
{
    const auto over = levelDb - thresholdDb;
    const auto knee = voicing.kneeWidthDb;

    if (over >= knee / 2.0f)
        return over * slope;
    if (over > -knee / 2.0f)
        return (over + knee / 2.0f) * (over + knee / 2.0f) * slope / (2.0f * knee);
    return 0.0f;
}

void Compressor::followTarget() noexcept
{
    const auto reduction = state.levelEnvelope >= quietLevel
                               ? curveReductionDb (dsp::levelDecibels (state.levelEnvelope, levelFloor))
                               : 0.0f;

    targetDb = -reduction * (1.0f - voicing.transientRelief * state.transientEnvelope);
    // 10^0 is exactly 1: the usual case of no reduction needs no call.
    dsp::onePole (state.smoothedGain, targetDb == 0.0f ? 1.0f : dsp::dbToGain (targetDb), gainCoefficient);
}

void Compressor::processSample (float p) noexcept
{
    detect (state, detectorConstants(), p);
    followTarget();

    // log10 (1) is exactly 0.
    const auto gainDb =
        state.smoothedGain == 1.0f
            ? 0.0f
            : std::max (20.0f * dsp::lanes::log10 (OneLane { std::max (state.smoothedGain, gainFloor) }).v, -100.0f);
    reductionDb = -gainDb;
    state.reductionDbSmoothed = readingCoefficient * state.reductionDbSmoothed - (1.0f - readingCoefficient) * gainDb;
}
