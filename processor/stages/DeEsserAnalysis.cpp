#include "processor/stages/DeEsserAnalysis.h"

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/FastMath.h"
#include "processor/dsp/arch/KernelSet.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
// Only this part of the spectrum is looked at; below it voiced energy dominates, above it
// there is little sibilance worth judging.
constexpr double lowestFrequency = 600.0;
constexpr double highestFrequency = 12000.0;
// A bin feeds every band whose centre is less than this many octaves away, so neighbouring
// bands share their border bins.
constexpr double bandHalfWidthOctaves = 0.48;
// Bins 0 and 1 hold the window's own DC spread and are never used.
constexpr int firstCandidateBin = 2;

constexpr float binPowerFloor = 1e-16f;

// Absolute levels of the unscaled transform of the Hann-windowed frame: a band's mean bin
// power starts counting as loud at 4e-6 and is fully loud 0.0008 above that.
constexpr float loudOnset = 4e-6f;
constexpr float loudRange = 0.0008f;

// White noise has a periodogram flatness of about exp(-Euler gamma) = 0.56, tones near 0.
constexpr float noisyOnset = 0.19f;
constexpr float noisyRange = 0.36f;

// A band rising above its own recent average gains up to 0.18 of extra score.
constexpr float riseOnset = 1.35f;
constexpr float riseScale = 0.25f;
constexpr float averageFloor = 1e-9f;
constexpr float averageKeep = 0.91f;
constexpr float baseScore = 0.82f;

using dsp::clamp01;
} // namespace

void DeEsserAnalysis::prepare (double sampleRate)
{
    // Symmetric Hann: both ends are zero, so a frame carries no edge discontinuity.
    for (int n = 0; n < fftSize; ++n)
        analysisWindow[static_cast<size_t> (n)] = static_cast<float> (
            0.5 - 0.5 * dsp::exact::cos (2.0 * juce::MathConstants<double>::pi * n / (fftSize - 1)));

    kernels = dsp::arch::kernelSet();
    usedBins = {};
    for (size_t band = 0; band < bandBins.size(); ++band)
    {
        auto& range = bandBins[band];
        range = {};

        for (int k = firstCandidateBin; k < fftSize / 2; ++k)
        {
            const auto frequency = k * sampleRate / fftSize;
            if (frequency < lowestFrequency || frequency > highestFrequency)
                continue;
            if (std::abs (dsp::exact::log2 (frequency / static_cast<double> (bandCentresHz[band])))
                >= bandHalfWidthOctaves)
                continue;

            if (range.first > range.last)
                range.first = k;
            range.last = k;
        }

        if (range.first > range.last)
            continue;

        if (usedBins.first > usedBins.last)
            usedBins = range;
        usedBins.first = std::min (usedBins.first, range.first);
        usedBins.last = std::max (usedBins.last, range.last);
    }

    analysisWritePos = 0;
    analysisHopCounter = 0;
    reset();
}

void DeEsserAnalysis::reset() noexcept
{
    analysisRing.fill (0.0f);
    sibilanceScore.fill (0.0f);
    bandPowerAverage.fill (0.0f);
}

void DeEsserAnalysis::pushAnalysisSample (float mono) noexcept
{
    analysisRing[static_cast<size_t> (analysisWritePos)] = mono;
    analysisWritePos = (analysisWritePos + 1) % fftSize;

    const auto processedSinceLast = analysisHopCounter++;
    if (processedSinceLast < hopSize - 1)
        return;

    analysisHopCounter = 0;
    analyse();
}

void DeEsserAnalysis::analyse() noexcept
{
    // Oldest sample first, so the window is centred on the middle of the last 512 samples.
    const auto oldest = static_cast<size_t> (analysisWritePos);
    const auto wrapped = fftSize - oldest;
    for (size_t j = 0; j < wrapped; ++j)
        windowedFrame[j] = analysisRing[oldest + j] * analysisWindow[j];
    for (size_t j = wrapped; j < fftSize; ++j)
        windowedFrame[j] = analysisRing[j - wrapped] * analysisWindow[j];

    analysisFft.performRealForward (windowedFrame.data(), analysisFrame.data());

    // Every bin's power, then all their logarithms at once.
    for (int k = usedBins.first; k <= usedBins.last; ++k)
    {
        const auto re = analysisFrame[static_cast<size_t> (2 * k)];
        const auto im = analysisFrame[static_cast<size_t> (2 * k + 1)];
        binPower[static_cast<size_t> (k)] = std::max (re * re + im * im, binPowerFloor);
    }
    const auto usedLength = (usedBins.last - usedBins.first + 8) / 8 * 8;
    std::copy_n (binPower.data() + usedBins.first, usedLength, binLogPower.data() + usedBins.first);
    dsp::lanes::applyToRun (dsp::lanes::RunFunction::log, binLogPower.data() + usedBins.first, usedLength, kernels);

    for (size_t band = 0; band < numBands; ++band)
    {
        // A band that no bin reaches (at low sample rates) keeps its previous verdict.
        const auto range = bandBins[band];
        if (range.first > range.last)
            continue;

        auto powerSum = 0.0f;
        auto logSum = 0.0f;
        for (auto k = static_cast<size_t> (range.first); k <= static_cast<size_t> (range.last); ++k)
        {
            powerSum += binPower[k];
            logSum += binLogPower[k];
        }

        const auto count = static_cast<float> (range.last - range.first + 1);
        const auto mean = powerSum / count;
        const auto flatness = dsp::expOf (logSum / count) / (mean + binPowerFloor);

        const auto loud = clamp01 ((mean - loudOnset) / loudRange);
        const auto noisy = clamp01 ((flatness - noisyOnset) / noisyRange);

        auto& average = bandPowerAverage[band];
        const auto rise = clamp01 ((mean / (average + averageFloor) - riseOnset) * riseScale);
        average = averageKeep * average + (1.0f - averageKeep) * mean;

        sibilanceScore[band] = (baseScore + (1.0f - baseScore) * rise) * loud * noisy;
    }
}
