#pragma once

#include "processor/dsp/ExactMath.h"
#include "processor/dsp/FastMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>
#include <cstring>

namespace dsp
{
// Coefficient c of the one-pole step y = c * y + (1 - c) * x for a time constant in seconds.
inline float onePoleCoefficient (double timeConstantSeconds, double sampleRate) noexcept
{
    return static_cast<float> (exact::exp (-1.0 / (timeConstantSeconds * sampleRate)));
}

inline void onePole (float& state, float target, float coefficient) noexcept
{
    state = coefficient * state + (1.0f - coefficient) * target;
}

// Level changes ramp over this long: the gains and the mix, LISTEN and DELTA fading in and out,
// and LISTEN's view following a new focus. Quick enough to follow a hand on a knob, long enough
// not to click.
inline constexpr double levelRampSeconds = 0.012;

// The number of samples a linear ramp of this many seconds takes.
inline int rampSamples (double seconds, double sampleRate) noexcept
{
    return static_cast<int> (std::floor (seconds * sampleRate));
}

// Switch-like parameters count as on from half way.
inline bool isOn (float value) noexcept
{
    return value >= 0.5f;
}

// Beyond +80 dBFS a sample is not audio but a fault of its source (a broken file, an upstream
// plug-in gone wrong); no real signal gets there, even through +24 dB of input gain. Such a
// sample is treated like one that is not a number: its square would overflow a float, and a
// detector that took it in would remember it for seconds.
inline constexpr float signalCeiling = 1.0e4f;

// False for NaN and the infinities too.
inline bool isAudio (float sample) noexcept
{
    return std::abs (sample) <= signalCeiling;
}

// What is not audio becomes silence before the next stage squares or filters it.
inline void sanitise (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        for (int i = 0; i < numSamples; ++i) // every sample stored, so that it runs in lanes
            samples[i] = isAudio (samples[i]) ? samples[i] : 0.0f;
    }
}

// The knob values something per block was last worked out from, so that it is worked out again
// only when one of them moves. Compared by their bits: -0 and 0 are different inputs.
template <size_t N>
struct LastInputs
{
    // True, remembering them, when these values are not the ones last seen (or none were).
    bool changed (const std::array<float, N>& next) noexcept
    {
        if (valid && std::memcmp (values.data(), next.data(), sizeof values) == 0)
            return false;
        values = next;
        valid = true;
        return true;
    }
    void forget() noexcept { valid = false; }

private:
    std::array<float, N> values {};
    bool valid = false;
};

inline float clamp01 (float value) noexcept
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

inline float clamp (float value, float low, float high) noexcept
{
    return value < low ? low : (value > high ? high : value);
}
} // namespace dsp
