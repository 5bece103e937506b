#pragma once

#include "processor/dsp/SpectrumFft.h"
#include "processor/dsp/arch/KernelSet.h"

#include <array>
#include <cstddef>

// The de-esser's slow view of sibilance: every 128 processed samples the last 512 samples are
// windowed and transformed, and each de-esser band gets a score between 0 and 1 that is high
// when the band is loud, noise-like (spectrally flat) and louder than its recent average.
class DeEsserAnalysis
{
public:
    static constexpr int numBands = 6;
    static constexpr int fftOrder = 9;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hopSize = 128;

    // The centres of the de-esser's band-passes; the analysis scores the same bands, so a score
    // speaks for the band it gates.
    static constexpr std::array<float, numBands> bandCentresHz { 850.0f, 1650.0f, 3200.0f, 5200.0f, 7900.0f, 11000.0f };

    // Inclusive range of FFT bins that feed a band; empty when first > last.
    struct BinRange
    {
        int first = 0;
        int last = -1;
    };

    // Fills the window, works out which bins feed which band at this sample rate and brings
    // every state to rest.
    void prepare (double sampleRate);

    // Restart after the VOICE chain was idle: history, scores and averages start from zero,
    // while the hop counter and write position carry on.
    void reset() noexcept;

    // Feeds one mono sample of the de-esser input; every hopSize-th call runs an analysis.
    void pushAnalysisSample (float mono) noexcept;

    float score (int band) const noexcept { return sibilanceScore[static_cast<size_t> (band)]; }
    float powerAverage (int band) const noexcept { return bandPowerAverage[static_cast<size_t> (band)]; }
    BinRange bins (int band) const noexcept { return bandBins[static_cast<size_t> (band)]; }
    float window (int index) const noexcept { return analysisWindow[static_cast<size_t> (index)]; }

    // The spectrum of the latest analysis: bin k's real and imaginary parts at 2k and 2k + 1.
    const float* spectrum() const noexcept { return analysisFrame.data(); }

private:
    void analyse() noexcept;

    SpectrumFft analysisFft { fftOrder };
    dsp::arch::KernelSet kernels = dsp::arch::KernelSet::fourLanes; // the bins' logarithms

    std::array<float, fftSize> analysisRing {};
    int analysisWritePos = 0;
    int analysisHopCounter = 0;
    std::array<float, fftSize> analysisWindow {};
    std::array<float, fftSize> windowedFrame {};
    std::array<float, 2 * fftSize> analysisFrame {};

    // Bin powers and their logarithms; eight spare places let the last bins go through in lanes.
    std::array<float, fftSize / 2 + 8> binPower {};
    std::array<float, fftSize / 2 + 8> binLogPower {};

    std::array<BinRange, numBands> bandBins {};
    BinRange usedBins {};

    std::array<float, numBands> sibilanceScore {};
    std::array<float, numBands> bandPowerAverage {};
};
