#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

namespace render
{
// Converts a stream of blocks from one sample rate to another through libsoxr at its high
// quality (passband to 91 % of the lower Nyquist frequency, 20-bit precision), its delay taken
// out: what comes out lines up with what went in.
class Resampler
{
public:
    using Emit = std::function<bool (const juce::AudioBuffer<float>& buffer, int numSamples)>;

    // Fails (nullptr, with `error`) when libsoxr cannot be set up for the rates.
    static std::unique_ptr<Resampler> create (double fromRate, double toRate, int numChannels, int maxBlockSize,
                                              juce::String& error);
    ~Resampler();

    // Hands what is ready of the converted audio to `emit`; false when `emit` failed.
    bool process (const juce::AudioBuffer<float>& buffer, int start, int numSamples, const Emit& emit);
    // The rest, once the input has ended.
    bool flush (const Emit& emit);

    struct State;

private:
    explicit Resampler (std::unique_ptr<State> state);
    bool run (const float* const* input, size_t numSamples, const Emit& emit);

    std::unique_ptr<State> state;
};
} // namespace render
