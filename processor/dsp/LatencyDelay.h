#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>

// Delays up to two channels by a whole number of samples: the dry and the bypass paths wait
// for the wet one, which the oversampler holds back by its latency.
class LatencyDelay
{
public:
    static constexpr int maxChannels = 2;

    void prepare (int delaySamples)
    {
        delay = std::max (0, delaySamples);
        // The delay's samples, oldest first, and room behind them for as many again.
        lines.setSize (maxChannels, std::max (1, 2 * delay));
        reset();
    }

    void reset() noexcept { lines.clear(); }

    // Gives back each input sample delaySamples later. The output may be the input itself. Whole
    // runs are moved at once, which costs far less than a ring read and written sample by sample.
    void process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept
    {
        const auto n = static_cast<size_t> (numSamples);
        const auto d = static_cast<size_t> (delay);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* held = lines.getWritePointer (c);
            const auto* in = input[c];
            auto* out = output[c];

            if (n >= d)
            {
                // The newest d inputs are kept before the output may overwrite them.
                std::copy (in + (n - d), in + n, held + d);
                std::memmove (out + d, in, (n - d) * sizeof (float));
                std::copy (held, held + d, out);
                std::copy (held + d, held + 2 * d, held);
            }
            else
            {
                // A block shorter than the delay: the queue of held and new samples moves on by n.
                std::copy (in, in + n, held + d);
                std::copy (held, held + n, out);
                std::memmove (held, held + n, d * sizeof (float));
            }
        }
    }

    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        process (buffer.getArrayOfReadPointers(), buffer.getArrayOfWritePointers(), numChannels, numSamples);
    }

    int delaySamples() const noexcept { return delay; }
    int numChannels() const noexcept { return lines.getNumChannels(); }

private:
    juce::AudioBuffer<float> lines;
    int delay = 0;
};
