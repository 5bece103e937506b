/*
 * Feeds blocks of float audio, one pointer per channel, through a libsoxr stream and passes the
 * converted frames to a callback. create() sets up the stream and its work buffers; process() and
 * flush() both go through run(), which tells them apart by whether the input is null. The stream
 * carries state between blocks, so they must come in order, with flush() last.
 */
#include "tools/offline/Resampler.h"

#include <soxr.h>

#include <cmath>
#include <vector>

namespace render
{
struct Resampler::State
{
    soxr_t soxr = nullptr;
    double ratio = 1.0;
    int channels = 0;
    juce::AudioBuffer<float> converted;
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
};

Resampler::Resampler (std::unique_ptr<State> resamplerState) : state (std::move (resamplerState)) {}

Resampler::~Resampler()
{
    if (state->soxr != nullptr)
        soxr_delete (state->soxr);
}

std::unique_ptr<Resampler> Resampler::create (double fromRate, double toRate, int numChannels, int maxBlockSize,
                                              juce::String& error)
{
    auto state = std::make_unique<State>();
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_HQ, 0);
    soxr_error_t failure = nullptr;
    state->soxr = soxr_create (fromRate, toRate, static_cast<unsigned> (numChannels), &failure, &io, &quality, nullptr);
    if (failure != nullptr || state->soxr == nullptr)
    {
        error = "cannot be resampled from " + juce::String (fromRate, 0) + " to " + juce::String (toRate, 0)
                + " Hz: " + juce::String (failure != nullptr ? failure : "libsoxr failed");
        return nullptr;
    }
    state->ratio = toRate / fromRate;
    state->channels = numChannels;
    // Room for one block's output with some to spare: 512 frames from 44100 to 48000 Hz give ceil
    // (557.3) + 256 = 814. A larger block still works, as run() loops until its output is drained.
    state->converted.setSize (numChannels, static_cast<int> (std::ceil (maxBlockSize * state->ratio)) + 256);
    state->inputs.resize (static_cast<size_t> (numChannels));
    state->outputs.resize (static_cast<size_t> (numChannels));
    return std::unique_ptr<Resampler> (new Resampler (std::move (state)));
}

bool Resampler::run (const float* const* input, size_t numSamples, const Emit& emit)
{
    auto& s = *state;
    // Until libsoxr has nothing more to give for this input (or, flushing, at all).
    for (size_t consumed = 0;;)
    {
        for (int c = 0; c < s.channels; ++c)
        {
            // One pass may take only part of the block, so the pointers skip what is already
            // consumed. Null input tells libsoxr that the stream has ended.
            s.inputs[static_cast<size_t> (c)] = input != nullptr ? input[c] + consumed : nullptr;
            s.outputs[static_cast<size_t> (c)] = s.converted.getWritePointer (c);
        }
        size_t taken = 0;
        size_t produced = 0;
        const auto failure = soxr_process (
            s.soxr, input != nullptr ? static_cast<soxr_in_t> (s.inputs.data()) : nullptr,
            input != nullptr ? numSamples - consumed : 0, &taken, static_cast<soxr_out_t> (s.outputs.data()),
            static_cast<size_t> (s.converted.getNumSamples()), &produced);
        if (failure != nullptr)
            return false;
        consumed += taken;
        // The next pass overwrites this buffer, and only its first `produced` frames are valid, so
        // `emit` must use them before it returns.
        if (produced > 0 && ! emit (s.converted, static_cast<int> (produced)))
            return false;
        // Output may still be pending after the last input frame is taken, so only an empty pass
        // can end the loop.
        if (produced == 0 && (input == nullptr || consumed >= numSamples || taken == 0))
            return true;
    }
}

bool Resampler::process (const juce::AudioBuffer<float>& buffer, int start, int numSamples, const Emit& emit)
{
    std::vector<const float*> channels;
    for (int c = 0; c < state->channels; ++c)
        channels.push_back (buffer.getReadPointer (c, start));
    return run (channels.data(), static_cast<size_t> (numSamples), emit);
}

bool Resampler::flush (const Emit& emit)
{
    return run (nullptr, 0, emit);
}
} // namespace render
