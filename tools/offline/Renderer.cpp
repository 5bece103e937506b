/*
 * Feeds audio through the plug-in block by block, offline, and measures what goes in and comes
 * out. prepareProcessor has to run first, since renderThrough takes the sample rate and latency
 * from the processor. Each block is read, processed in place and passed on as far as it belongs to
 * the result, while RenderStats gathers levels and gain reduction across blocks.
 */
#include "tools/offline/Renderer.h"

#include "processor/host/PluginProcessor.h"

#include <array>
#include <cmath>

namespace render
{
void LevelStats::add (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    if (numSamples <= 0)
        return;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel, start);
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
        // The lowest sample is negated so that a negative swing counts by its size: a range of
        // -0.8 to 0.5 gives a peak of 0.8.
        peak = std::max ({ peak, -range.getStart(), range.getEnd() });

        // Four sums side by side: one running sum waits for every addition before the next.
        std::array<double, 4> sums {};
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
            for (size_t lane = 0; lane < sums.size(); ++lane)
            {
                const auto value = static_cast<double> (samples[i + static_cast<int> (lane)]);
                sums[lane] += value * value;
            }
        for (; i < numSamples; ++i)
            sums[0] += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);
        sumOfSquares += (sums[0] + sums[1]) + (sums[2] + sums[3]);
        // Counts the samples of every channel, so rmsDb averages over channels as well as time.
        values += numSamples;
    }
}

double LevelStats::peakDb() const
{
    return 20.0 * std::log10 (static_cast<double> (peak));
}

double LevelStats::rmsDb() const
{
    // The mean of squares is a power, hence the factor 10 and not 20; with nothing added yet, the
    // division would be 0 by 0.
    return values > 0 ? 10.0 * std::log10 (sumOfSquares / static_cast<double> (values))
                      : -std::numeric_limits<double>::infinity();
}

double RenderStats::averageGainReductionDb() const
{
    return gainReductionSamples > 0 ? gainReductionSum / static_cast<double> (gainReductionSamples) : 0.0;
}

juce::Result prepareProcessor (juce::AudioProcessor& processor, double sampleRate, int numChannels, int blockSize)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (! processor.setBusesLayout ({ { set }, { set } }))
        return juce::Result::fail ("the plug-in does not accept " + set.getDescription());

    processor.setNonRealtime (true);
    // prepareToPlay does not record the rate and size for the base class; this call does, and
    // getSampleRate returns what it stored.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    return juce::Result::ok();
}

juce::Result renderThrough (TESKDynamicsAudioProcessor& processor, juce::int64 lengthInSamples, int numChannels,
                            const ReadBlock& read, const WriteBlock& write, const RenderSettings& settings,
                            const ProgressCallback& progress, RenderStats& stats)
{
    stats = {};
    stats.sampleRate = processor.getSampleRate();
    stats.lengthInSamples = lengthInSamples;
    stats.latencySamples = processor.getLatencySamples();
    stats.latencyKept = settings.keepLatency;

    const auto skipped = settings.keepLatency ? juce::int64 { 0 } : juce::int64 { stats.latencySamples };
    // Feeding extra samples for the latency brings out the delayed end. With 1000 samples, a
    // latency of 100 and blocks of 512, 1100 are fed as 512, 512 and 76, of which 412, 512 and 76
    // are written.
    const auto total = lengthInSamples + skipped;

    juce::AudioBuffer<float> buffer (numChannels, settings.blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 fed = 0; fed < total;)
    {
        if (settings.cancel != nullptr && settings.cancel->load())
            return juce::Result::fail ("interrupted");

        const auto blockLength = static_cast<int> (std::min<juce::int64> (settings.blockSize, total - fed));
        const auto fromInput = static_cast<int> (std::clamp<juce::int64> (lengthInSamples - fed, 0, blockLength));

        // The buffer still holds the previous block's output; clearing it also supplies the zeros
        // that follow the input's end.
        buffer.clear();
        if (fromInput > 0)
        {
            if (const auto result = read (buffer, fed, fromInput); result.failed())
                return result;
            stats.input.add (buffer, 0, fromInput);
        }

        // A view of the same memory, so a short last block shows its true length and the output
        // lands in `buffer`.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, 0, blockLength);
        processor.processBlock (block, midi);

        const auto reduction = processor.gainReductionDb.load();
        stats.largestGainReductionDb = std::max (stats.largestGainReductionDb, reduction);
        // One reading stands for the whole block, so it is weighted by the block's length and a
        // short last block counts for less.
        stats.gainReductionSum += static_cast<double> (reduction) * blockLength;
        stats.gainReductionSamples += blockLength;

        // The part of this block that belongs to the result: host output from `skipped` on.
        const auto first = std::max (fed, skipped);
        const auto end = std::min (fed + blockLength, skipped + lengthInSamples);
        if (end > first)
        {
            const auto start = static_cast<int> (first - fed);
            const auto count = static_cast<int> (end - first);
            if (const auto result = write (buffer, start, count); result.failed())
                return result;
            stats.output.add (buffer, start, count);
        }

        fed += blockLength;
        if (progress)
            progress (static_cast<double> (fed) / static_cast<double> (total));
    }

    return juce::Result::ok();
}

} // namespace render
