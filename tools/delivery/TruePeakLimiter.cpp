#include "tools/delivery/TruePeakLimiter.h"

#include <cmath>

namespace render
{
namespace
{
constexpr double lookAheadSeconds = 0.0015;
// Short: a slower release holds the gain down between a speaker's syllables and widens the loudness
// range that the gain alone would leave (speech limited by about 7 dB: 200 ms added about 1 LU to
// its range, 8 ms half a LU, 4 ms less).
constexpr double releaseSeconds = 0.004;
// Another meter's interpolation filter reads the same peaks a little differently; the limiter
// aims this far below the ceiling so that no meter finds the ceiling crossed.
constexpr double ceilingMarginDb = 0.1;
// The gain is held flat over every neighbour that the interpolation of a peak reads, so that the
// peak is scaled as a whole and not reshaped by a gain that changes under it.
constexpr int neighbourSpread = TruePeakLimiter::tapsPerPhase / 2;
// The Kaiser window's shape: sidelobes about 80 dB down over the kernel's span.
constexpr double kaiserBeta = 8.0;
// A release this close to its goal has arrived; without it the gain would never return to 1.
constexpr double releaseSnap = 1.0e-6;

double besselI0 (double x)
{
    auto sum = 1.0;
    auto term = 1.0;
    for (int k = 1; k < 50; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// A ring's index one lap at most past its end, brought back without a division (this runs for
// every sample).
int wrapped (int index, int size) noexcept
{
    return index >= size ? index - size : index;
}

double decibelsToGain (double db)
{
    return std::pow (10.0, db / 20.0);
}
} // namespace

void TruePeakLimiter::prepare (const Settings& settings, int maxBlockSize)
{
    juce::ignoreUnused (maxBlockSize);
    channels = settings.numChannels;
    gain = static_cast<float> (decibelsToGain (settings.gainDb));
    ceiling = static_cast<float> (decibelsToGain (settings.ceilingDb - ceilingMarginDb));
    attackLength = std::max (1, static_cast<int> (std::lround (lookAheadSeconds * settings.sampleRate)));
    spread = neighbourSpread;
    // The interpolator centres its phases one sample before the middle of its history.
    const auto interpolatorDelay = tapsPerPhase / 2 - 1;
    latency = interpolatorDelay + spread + attackLength - 1;
    releaseCoefficient = std::exp (-1.0 / (releaseSeconds * settings.sampleRate));

    reach = designInterpolators();
    // A little lower still, for the rounding of the interpolators' sums.
    quietLevel = ceiling / reach * 0.999f;

    history.assign (static_cast<size_t> (channels * 2 * tapsPerPhase), 0.0f);
    delayLine.assign (static_cast<size_t> (channels * (latency + 1)), 0.0f);
    minimumQueue.assign (static_cast<size_t> (attackLength + 2 * spread + 1), {});
    averaged.assign (static_cast<size_t> (attackLength), 1.0f);
    reset();
}

bool TruePeakLimiter::staysAtRest (float loudestPeak, const Settings& settings)
{
    // The limiter reads the gained samples, this the samples before the gain: the two readings
    // round differently, by far less than the margin.
    constexpr auto roundingMargin = 1.0e-4;
    return static_cast<double> (loudestPeak) * decibelsToGain (settings.gainDb) * (1.0 + roundingMargin)
           <= static_cast<double> (static_cast<float> (decibelsToGain (settings.ceilingDb - ceilingMarginDb)));
}

float TruePeakLimiter::designInterpolators()
{
    // Peaks are read twice: through a long Kaiser-windowed sinc, close to the ideal reconstruction,
    // and through a short Hann-windowed one like the meters in common use, whose ripple reads
    // clipped material a little higher. The limiter holds whichever reading is higher.
    constexpr auto half = tapsPerPhase / 2;
    const auto design = [] (int phase, int taps, const auto& window, auto& destination)
    {
        const auto first = half - taps / 2; // both filters centred on the same samples
        auto sum = 0.0;
        std::vector<double> values (static_cast<size_t> (taps));
        for (int k = 0; k < taps; ++k)
        {
            const auto distance = half - 1 + static_cast<double> (phase) / oversampling - (first + k);
            const auto x = juce::MathConstants<double>::pi * distance;
            values[static_cast<size_t> (k)] = std::sin (x) / x * window (distance);
            sum += values[static_cast<size_t> (k)];
        }
        // Unity gain at DC, so that a constant reads as itself between the samples too.
        for (int k = 0; k < taps; ++k)
            destination[static_cast<size_t> (k)][static_cast<size_t> (phase - 1)] =
                static_cast<float> (values[static_cast<size_t> (k)] / sum);
    };
    const auto kaiser = [] (double distance)
    {
        const auto edge = distance / half;
        return std::abs (edge) < 1.0 ? besselI0 (kaiserBeta * std::sqrt (1.0 - edge * edge)) / besselI0 (kaiserBeta)
                                     : 0.0;
    };
    const auto hann = [] (double distance)
    {
        const auto edge = distance / (shortTapsPerPhase / 2);
        return std::abs (edge) < 1.0 ? 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * edge) : 0.0;
    };
    for (int phase = 1; phase < oversampling; ++phase)
    {
        design (phase, tapsPerPhase, kaiser, phases);
        design (phase, shortTapsPerPhase, hann, shortPhases);
    }

    auto loudestReading = 1.0f;
    for (int phase = 0; phase < oversampling - 1; ++phase)
    {
        auto longSum = 0.0f;
        auto shortSum = 0.0f;
        for (const auto& taps : phases)
            longSum += std::abs (taps[static_cast<size_t> (phase)]);
        for (const auto& taps : shortPhases)
            shortSum += std::abs (taps[static_cast<size_t> (phase)]);
        loudestReading = std::max ({ loudestReading, longSum, shortSum });
    }
    return loudestReading;
}

void TruePeakLimiter::reset()
{
    std::fill (history.begin(), history.end(), 0.0f);
    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    historyPosition = 0;
    quietRun = 0;
    loudestPeak = 0.0f;
    delayPosition = 0;
    queueHead = 0;
    queueSize = 0;
    sampleNumber = 0;
    released = 1.0;
    std::fill (averaged.begin(), averaged.end(), 1.0f);
    averagedPosition = 0;
    reductionSum = 0.0;
    reducedCount = 0;
    blockReductionDb = 0.0f;
    largestReductionDb = 0.0f;
    reductionSumDb = 0.0;
    samplesSeen = 0;
}

float TruePeakLimiter::interpolatedPeak (int channel) const noexcept
{
    // The history is written twice, so the last tapsPerPhase values are always contiguous.
    const auto* recent = history.data() + channel * 2 * tapsPerPhase + historyPosition;
    std::array<float, oversampling> values {};
    for (int j = 0; j < tapsPerPhase; ++j)
        for (size_t lane = 0; lane < oversampling; ++lane)
            values[lane] += phases[static_cast<size_t> (j)][lane] * recent[j];
    std::array<float, oversampling> shortValues {};
    const auto* centre = recent + (tapsPerPhase - shortTapsPerPhase) / 2;
    for (int j = 0; j < shortTapsPerPhase; ++j)
        for (size_t lane = 0; lane < oversampling; ++lane)
            shortValues[lane] += shortPhases[static_cast<size_t> (j)][lane] * centre[j];

    auto peak = std::abs (recent[tapsPerPhase / 2]);
    for (size_t lane = 0; lane + 1 < oversampling; ++lane)
        peak = std::max ({ peak, std::abs (values[lane]), std::abs (shortValues[lane]) });
    return peak;
}

void TruePeakLimiter::readPeaks (const juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept
{
    // No value the interpolators make of samples all below this can beat the peak already read;
    // they run only while one of the samples they read is louder (the same rule process() follows
    // with the ceiling), and a block with none at all only keeps the history up.
    const auto loudEnough = loudestPeak / reach;
    auto level = 0.0f;
    for (int channel = 0; channel < channels; ++channel)
    {
        const auto range =
            juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (channel, start), numSamples);
        level = std::max ({ level, -range.getStart(), range.getEnd() });
    }
    const auto from =
        level * gain >= loudEnough || quietRun < tapsPerPhase ? start : start + std::max (0, numSamples - tapsPerPhase);
    if (from > start)
        quietRun = tapsPerPhase;
    for (int i = from; i < start + numSamples; ++i)
    {
        auto loud = false;
        for (int channel = 0; channel < channels; ++channel)
        {
            const auto value = buffer.getSample (channel, i) * gain;
            auto* line = history.data() + channel * 2 * tapsPerPhase;
            line[historyPosition] = value;
            line[historyPosition + tapsPerPhase] = value;
            loud = loud || std::abs (value) >= loudEnough;
        }
        historyPosition = wrapped (historyPosition + 1, tapsPerPhase);
        quietRun = loud ? 0 : std::min (quietRun + 1, tapsPerPhase);
        if (quietRun < tapsPerPhase)
            for (int channel = 0; channel < channels; ++channel)
                loudestPeak = std::max (loudestPeak, interpolatedPeak (channel));
    }
}

// At rest, with nothing to limit now or within the window, nextGain() would leave the one queued
// value, the release and the average exactly as they are, at 1; this does the same for less.
inline bool TruePeakLimiter::stayAtRest (float required) noexcept
{
    if (! (required >= 1.0f && reducedCount == 0 && released >= 1.0 && queueSize == 1
           && minimumQueue[static_cast<size_t> (queueHead)].second >= 1.0f))
        return false;
    minimumQueue[static_cast<size_t> (queueHead)] = { sampleNumber, required };
    ++sampleNumber;
    averagedPosition = wrapped (averagedPosition + 1, attackLength);
    return true;
}

float TruePeakLimiter::nextGain (float required) noexcept
{

    // The smallest required gain over the attack and the neighbours on both sides.
    const auto capacity = static_cast<int> (minimumQueue.size());
    const auto windowLength = attackLength + 2 * spread;
    while (queueSize > 0)
    {
        const auto back = wrapped (queueHead + queueSize - 1, capacity);
        if (minimumQueue[static_cast<size_t> (back)].second < required)
            break;
        --queueSize;
    }
    minimumQueue[static_cast<size_t> (wrapped (queueHead + queueSize, capacity))] = { sampleNumber, required };
    ++queueSize;
    while (minimumQueue[static_cast<size_t> (queueHead)].first <= sampleNumber - windowLength)
    {
        queueHead = wrapped (queueHead + 1, capacity);
        --queueSize;
    }
    ++sampleNumber;
    const auto lowest = minimumQueue[static_cast<size_t> (queueHead)].second;

    // Falls at once, rises with the release; never above the minimum, so neither is the average.
    const auto goal = static_cast<double> (lowest);
    if (goal <= released)
        released = goal;
    else
    {
        released = goal - (goal - released) * releaseCoefficient;
        if (goal - released < releaseSnap)
            released = goal;
    }

    // The moving average spreads each fall over the whole look-ahead.
    auto& slot = averaged[static_cast<size_t> (averagedPosition)];
    if (slot < 1.0f)
    {
        reductionSum -= 1.0 - static_cast<double> (slot);
        --reducedCount;
    }
    // Rounded down, so that the float kept is never above the minimum either.
    slot = std::min (static_cast<float> (released), lowest);
    if (slot < 1.0f)
    {
        reductionSum += 1.0 - static_cast<double> (slot);
        ++reducedCount;
    }
    averagedPosition = wrapped (averagedPosition + 1, attackLength);

    if (reducedCount == 0)
    {
        reductionSum = 0.0;
        return 1.0f;
    }
    return static_cast<float> (1.0 - reductionSum / attackLength);
}

void TruePeakLimiter::process (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept
{
    // Mono and stereo, the renderer's layouts, with their channel loops unrolled.
    if (channels == 1)
        processSamples<1> (buffer, start, numSamples);
    else if (channels == 2)
        processSamples<2> (buffer, start, numSamples);
    else
        processSamples<0> (buffer, start, numSamples);
}

template <int fixedChannels>
void TruePeakLimiter::processSamples (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept
{
    const auto numChannels = fixedChannels > 0 ? fixedChannels : channels;
    auto blockLowest = 1.0f;
    const auto delayLength = latency + 1;
    auto* const* audio = buffer.getArrayOfWritePointers();

    for (int i = start; i < start + numSamples; ++i)
    {
        auto loud = false;
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto value = audio[channel][i] * gain;
            auto* line = history.data() + channel * 2 * tapsPerPhase;
            line[historyPosition] = value;
            line[historyPosition + tapsPerPhase] = value;
            delayLine[static_cast<size_t> (channel * delayLength + delayPosition)] = value;
            loud = loud || std::abs (value) >= quietLevel;
        }
        historyPosition = (historyPosition + 1) % tapsPerPhase;
        quietRun = loud ? 0 : std::min (quietRun + 1, tapsPerPhase);
        auto peak = 0.0f;
        if (quietRun < tapsPerPhase)
            for (int channel = 0; channel < numChannels; ++channel)
                peak = std::max (peak, interpolatedPeak (channel));

        const auto required = peak > ceiling ? ceiling / peak : 1.0f;
        const auto limiterGain = stayAtRest (required) ? 1.0f : nextGain (required);

        const auto oldest = wrapped (delayPosition + 1, delayLength);
        for (int channel = 0; channel < numChannels; ++channel)
            audio[channel][i] = delayLine[static_cast<size_t> (channel * delayLength + oldest)] * limiterGain;
        delayPosition = oldest;

        if (limiterGain < 1.0f)
        {
            const auto reductionDb = -20.0f * std::log10 (limiterGain);
            reductionSumDb += static_cast<double> (reductionDb);
            blockLowest = std::min (blockLowest, limiterGain);
        }
    }

    samplesSeen += numSamples;
    blockReductionDb = blockLowest < 1.0f ? -20.0f * std::log10 (blockLowest) : 0.0f;
    largestReductionDb = std::max (largestReductionDb, blockReductionDb);
}
} // namespace render
