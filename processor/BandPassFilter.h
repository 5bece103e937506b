#pragma once

#include <algorithm>
#include <cmath>

// Coefficients of a trapezoidal (topology-preserving) state-variable band-pass. They are
// computed in single precision on purpose: the resonance and de-esser banks are tuned to
// exactly these float values.
struct BandPassCoefficients
{
    float g = 0.0f;
    float k = 0.0f;
    float h = 0.0f;

    // Bands above this share of the sample rate would warp towards Nyquist, so they are
    // pinned there instead.
    static constexpr float maxCentreRatio = 0.43f;

    static BandPassCoefficients make (float frequency, float q, double sampleRate) noexcept
    {
        constexpr auto pi = 3.14159265358979323846f;
        const auto fs = static_cast<float> (sampleRate);
        const auto centre = std::min (frequency, maxCentreRatio * fs);

        BandPassCoefficients c;
        c.g = std::tan (pi * centre / fs);
        c.k = 1.0f / q;
        c.h = 1.0f / (1.0f + c.g * (c.g + c.k));
        return c;
    }
};

// The two integrator states of one band-pass on one channel.
struct BandPassState
{
    float s1 = 0.0f;
    float s2 = 0.0f;
};

// One step of the trapezoidal state-variable filter. The band-pass output is scaled by k so
// that it has unity gain at the centre frequency, which lets a band's output be subtracted
// from its input to cut exactly that band.
inline float runBandPass (const BandPassCoefficients& c, BandPassState& state, float x) noexcept
{
    const auto bp = ((x - state.s2) * c.g + state.s1) * c.h;
    const auto lp = state.s2 + c.g * bp;
    state.s1 = 2.0f * bp - state.s1;
    state.s2 = 2.0f * lp - state.s2;
    return c.k * bp;
}
