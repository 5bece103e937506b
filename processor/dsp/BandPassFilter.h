#pragma once

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/arch/Lanes.h"

#include <algorithm>
#include <array>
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
        c.g = static_cast<float> (dsp::exact::tan (static_cast<double> (pi * centre / fs)));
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

// A bank of these band-passes on one channel, each band with an envelope follower on its power,
// four or eight bands to a register (the lane type L of run and follow). Every lane computes
// exactly what runBandPass and the scalar envelope step compute for its band; bands past NumBands
// have zero coefficients and stay silent.
template <size_t NumBands>
struct BandPassBank
{
    static constexpr size_t lanes = (NumBands + 7) / 8 * 8;

    struct Coefficients
    {
        std::array<float, lanes> g {}, k {}, h {};

        void set (size_t band, const BandPassCoefficients& c) noexcept
        {
            g[band] = c.g;
            k[band] = c.k;
            h[band] = c.h;
        }
    };

    struct State
    {
        std::array<float, lanes> s1 {}, s2 {}, env {};
    };

    // One sample x through every band: the band outputs go to y (lanes floats); each envelope
    // moves towards its band's y² with the rise coefficient when that is above it, else with fall.
    template <typename L>
    TESK_LANES_KERNEL static void run (const Coefficients& c, State& state, float x, float rise, float fall,
                                       float* y) noexcept
    {
        const auto input = L::fill (x);
        const auto two = L::fill (2.0f);
        const auto riseKeep = L::fill (rise), riseTake = L::fill (1.0f - rise);
        const auto fallKeep = L::fill (fall), fallTake = L::fill (1.0f - fall);

        for (size_t offset = 0; offset < lanes; offset += L::width)
        {
            const auto g = L::load (c.g.data() + offset);
            auto s1 = L::load (state.s1.data() + offset);
            auto s2 = L::load (state.s2.data() + offset);
            const auto bp = ((input - s2) * g + s1) * L::load (c.h.data() + offset);
            const auto lp = s2 + g * bp;
            (two * bp - s1).store (state.s1.data() + offset);
            (two * lp - s2).store (state.s2.data() + offset);

            const auto out = L::load (c.k.data() + offset) * bp;
            out.store (y + offset);

            const auto power = out * out;
            const auto env = L::load (state.env.data() + offset);
            L::selectGreater (power, env, riseKeep * env + riseTake * power, fallKeep * env + fallTake * power)
                .store (state.env.data() + offset);
        }
    }

    // Per-band values beside the bank, padded like its lanes; the padding is never read out.
    using Values = std::array<float, lanes>;

    // Moves each band's value one one-pole step towards its target: with rise where the target
    // is above the value, else with fall. The bands' cuts follow their targets this way.
    template <typename L>
    TESK_LANES_KERNEL static void follow (Values& values, const Values& targets, float rise, float fall) noexcept
    {
        for (size_t offset = 0; offset < lanes; offset += L::width)
        {
            const auto target = L::load (targets.data() + offset);
            auto value = L::load (values.data() + offset);
            const auto c = L::selectGreater (target, value, L::fill (rise), L::fill (fall));
            value = c * value + (L::fill (1.0f) - c) * target;
            value.store (values.data() + offset);
        }
    }
};

// What a stage that watches a signal through a bank of band-passes holds of it: each band's
// coefficients and their copies in the bank's lanes, one filter state per channel, and the
// one-pole coefficients of the stage's fixed time constants, all worked out per sample rate.
template <size_t NumBands, size_t NumTimeConstants, size_t MaxChannels = 2>
struct BandSet
{
    using Bank = BandPassBank<NumBands>;
    using Values = typename Bank::Values;
    // Each band's value between its two neighbours' (index band + 1), with a place for a stand-in
    // at either end.
    using Neighbours = std::array<float, Bank::lanes + 2>;

    void prepare (const std::array<float, NumBands>& centresHz, const std::array<float, NumBands>& qs,
                  const std::array<double, NumTimeConstants>& timeConstantsSeconds, double sampleRate) noexcept
    {
        for (size_t band = 0; band < NumBands; ++band)
        {
            coefficients[band] = BandPassCoefficients::make (centresHz[band], qs[band], sampleRate);
            bankCoefficients.set (band, coefficients[band]);
        }
        for (size_t i = 0; i < NumTimeConstants; ++i)
            smoothing[i] = dsp::onePoleCoefficient (timeConstantsSeconds[i], sampleRate);
        clearStates();
    }

    void clearStates() noexcept { states.fill (typename Bank::State {}); }

    // One sample of a channel through every band; the band outputs go to y (Bank::lanes floats).
    template <typename L>
    TESK_LANES_KERNEL void run (size_t channel, float x, float rise, float fall, float* y) noexcept
    {
        Bank::template run<L> (bankCoefficients, states[channel], x, rise, fall, y);
    }

    float envelope (size_t channel, size_t band) const noexcept { return states[channel].env[band]; }

    std::array<BandPassCoefficients, NumBands> coefficients {};
    typename Bank::Coefficients bankCoefficients;
    std::array<typename Bank::State, MaxChannels> states {};
    // In the order of the time constants given to prepare.
    std::array<float, NumTimeConstants> smoothing {};
};
