#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Delays up to two channels by a whole number of samples: the dry and the bypass paths wait
// for the wet one, which the oversampler holds back by its latency.
class LatencyDelay
{
public:
    static constexpr int maxChannels = 2;

    void prepare (int delaySamples)
    {
        length = std::max (0, delaySamples) + 1;
        ring.setSize (maxChannels, length);
        reset();
    }

    void reset() noexcept
    {
        ring.clear();
        writePosition = 0;
    }

    // Writes each input sample and gives back the one that went in delaySamples earlier. The
    // output may be the input itself.
    void process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept
    {
        auto* const* lines = ring.getArrayOfWritePointers();
        for (int i = 0; i < numSamples; ++i)
        {
            const auto readPosition = (writePosition + 1) % length;
            for (int c = 0; c < numChannels; ++c)
            {
                const auto delayed = lines[c][readPosition];
                lines[c][writePosition] = input[c][i];
                output[c][i] = delayed;
            }
            writePosition = readPosition;
        }
    }

    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        process (buffer.getArrayOfReadPointers(), buffer.getArrayOfWritePointers(), numChannels, numSamples);
    }

    int delaySamples() const noexcept { return length - 1; }
    const juce::AudioBuffer<float>& lines() const noexcept { return ring; }

private:
    juce::AudioBuffer<float> ring;
    int length = 1;
    int writePosition = 0;
};
