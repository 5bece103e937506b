/*
 * Synthesises test buffers, loads a speech recording, and measures the level and finiteness of a
 * buffer. The functions keep no state between calls: the random ones seed their own generator, so
 * equal arguments give equal samples. The generators return a new buffer, while fadeIn changes the
 * caller's buffer in place.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// The signals the suites share, synthesised and recorded, and what they measure them with. Needs
// only the core's modules, so that the core tests take it too.
namespace testing_signals
{
inline int samplesFor (double seconds, double sampleRate)
{
    // The cast drops any fraction of a sample: 0.0015 s at 44100 Hz is 66.15 and gives 66.
    return static_cast<int> (seconds * sampleRate);
}

inline juce::AudioBuffer<float> sine (int channels, int samples, double sampleRate, double frequency, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        // The phase is worked out from the index in double precision, not added up step by step,
        // so long tones do not drift.
        const auto value =
            amplitude
            * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, value);
    }
    return buffer;
}

inline juce::AudioBuffer<float> constant (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
    return buffer;
}

inline juce::AudioBuffer<float> noise (int channels, int samples, float amplitude, juce::int64 seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    // Channels are filled one after the other from a single sequence, so they differ from each
    // other. A mono buffer equals the first channel of a stereo one with the same seed and length.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

// Raises the start of a signal with a half cosine, so a tone starts without a click.
inline void fadeIn (juce::AudioBuffer<float>& buffer, int samples)
{
    for (int i = 0; i < std::min (samples, buffer.getNumSamples()); ++i)
    {
        // The gain is 0 at the first sample and 0.5 halfway. A fade longer than the buffer ends
        // before reaching 1.
        const auto gain = static_cast<float> (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / samples));
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, buffer.getSample (c, i) * gain);
    }
}

// Kick-like hits: a decaying low sine with a noisy click on top, every `period` samples.
inline juce::AudioBuffer<float> drumHits (int channels, int samples, double sampleRate, int period, float amplitude)
{
    juce::Random random (5);
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();
    for (int i = 0; i < samples; ++i)
    {
        // Time restarts at each hit: with a period of 24000 at 48 kHz, sample 24000 is at t = 0
        // again.
        const auto t = (i % period) / sampleRate;
        const auto body = std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t) * std::exp (-t / 0.08);
        // The random sequence runs on across hits, so each click has its own noise under the same
        // 4 ms decay.
        const auto click = static_cast<double> (random.nextFloat() * 2.0f - 1.0f) * std::exp (-t / 0.004);
        const auto value = amplitude * static_cast<float> (0.8 * body + 0.4 * click);
        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, value);
    }
    return buffer;
}

// Real recorded speech shipped by Debian's alsa-utils (48 kHz mono).
inline juce::AudioBuffer<float> speech (const char* name = "Front_Center.wav")
{
    juce::WavAudioFormat wav;
    const juce::File file (juce::String ("/usr/share/sounds/alsa/") + name);
    // The reader takes over the released stream, and true has the stream deleted if no reader can
    // be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels),
                                     static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

inline double rmsDb (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    auto sum = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = start; i < start + length; ++i)
            sum += static_cast<double> (buffer.getSample (c, i)) * static_cast<double> (buffer.getSample (c, i));
    // Averages over the channels as well; a constant 0.5 gives about -6 dB. The tiny offset keeps
    // the logarithm finite, so silence reads -300 dB. The range must be non-empty and lie inside
    // the buffer.
    return 10.0 * std::log10 (sum / (buffer.getNumChannels() * length) + 1e-30);
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

} // namespace testing_signals
