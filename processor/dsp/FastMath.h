#pragma once

#include "processor/dsp/ExactMath.h"
#include "processor/dsp/arch/KernelSet.h"

#include <initializer_list>

// Logarithms and powers for any lane type, OneLane included, from IEEE basic operations and
// exact bit operations alone: no libm, so every lane type on every machine gives the same bits, and
// the per-sample code (OneLane) is the lane code's plain reference. Ulp errors as measured against
// the exact value over the stated range (tests/FastMathTest.cpp holds them).
namespace dsp::lanes
{
namespace detail
{
// x = 2^e (1 + f) with 1 + f in [sqrt 1/2, sqrt 2], f^2 = z, and y = f^3 P(f) - f^2 / 2, which is
// log (1 + f) - f to float precision (P is the polynomial of the Cephes library's logf).
template <typename L>
struct LogSplit
{
    L e, f, z, y;
};

template <typename L>
TESK_LANES_KERNEL LogSplit<L> splitForLog (L x) noexcept
{
    const auto one = L::fill (1.0f);
    const auto m = L::mantissaOf (x);
    const auto sqrt2 = L::fill (1.41421356f);
    const auto e = L::selectGreater (m, sqrt2, L::exponentOf (x) + one, L::exponentOf (x));
    const auto f = L::selectGreater (m, sqrt2, m * L::fill (0.5f), m) - one; // exact
    auto p = L::fill (7.0376836292e-2f);
    for (const auto c : { -1.1514610310e-1f, 1.1676998740e-1f, -1.2420140846e-1f, 1.4249322787e-1f, -1.6668057665e-1f,
                          2.0000714765e-1f, -2.4999993993e-1f, 3.3333331174e-1f })
        p = p * f + L::fill (c);
    const auto z = f * f;
    return { e, f, z, f * (z * p) - L::fill (0.5f) * z };
}
} // namespace detail

// Natural logarithm of a positive normal float, within 1 ulp (measured 0.87). ln 2 in two parts, the first short
// enough that e times it is exact.
template <typename L>
TESK_LANES_KERNEL L log (L x) noexcept
{
    const auto s = detail::splitForLog (x);
    return (s.f + (s.y + s.e * L::fill (-2.12194440e-4f))) + s.e * L::fill (0.693359375f);
}

// Common logarithm of a positive normal float, within 2 ulps (measured 1.85). log10 e and log10 2 in two parts each,
// the large terms added last.
template <typename L>
TESK_LANES_KERNEL L log10 (L x) noexcept
{
    const auto s = detail::splitForLog (x);
    auto r = (s.f + s.y) * L::fill (7.00731903251827651e-4f);
    r = r + s.y * L::fill (4.3359375e-1f);
    r = r + s.f * L::fill (4.3359375e-1f);
    r = r + s.e * L::fill (2.48745663981195214e-4f);
    return r + s.e * L::fill (3.0078125e-1f);
}

// 10^x within 2 ulps (measured 1.23) for x in [-37.9, 38.2] (the normal floats; x is clamped to it), exactly 1 for
// x = 0. x = k log10 2 + r with |r| <= log10 2 / 2, 10^r by the Cephes library's exp10f polynomial,
// then times 2^k, which is exact.
template <typename L>
TESK_LANES_KERNEL L exp10 (L x) noexcept
{
    x = L::clamp (x, L::fill (-37.9f), L::fill (38.2f));
    const auto k = L::roundToInteger (x * L::fill (3.32192809488736235f));
    const auto r = (x - k * L::fill (3.0078125e-1f)) - k * L::fill (2.48745663981195214e-4f);
    auto p = L::fill (2.063216740311022e-1f);
    for (const auto c :
         { 5.420251702225484e-1f, 1.171292686296281f, 2.034649854009453f, 2.650948748208892f, 2.302585167056758f })
        p = p * r + L::fill (c);
    return (L::fill (1.0f) + r * p) * L::powerOfTwo (k);
}

// e^x within 1 ulp (measured 0.94) for x in [-87, 88] (x is clamped to it), exactly 1 for x = 0: the Cephes
// library's expf, x = k ln 2 + r as in expm1 below.
template <typename L>
TESK_LANES_KERNEL L exp (L x) noexcept
{
    x = L::clamp (x, L::fill (-87.0f), L::fill (88.0f));
    const auto k = L::roundToInteger (x * L::fill (1.44269504088896341f));
    const auto r = (x - k * L::fill (0.693359375f)) - k * L::fill (-2.12194440e-4f);
    auto p = L::fill (1.9875691500e-4f);
    for (const auto c : { 1.3981999507e-3f, 8.3334519073e-3f, 4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f })
        p = p * r + L::fill (c);
    return ((p * (r * r) + r) + L::fill (1.0f)) * L::powerOfTwo (k);
}

// e^x - 1 for any lane type, within two ulps (measured 1.40), from x = -17.5 (below which it is -1 in float) to 88.
// x = k ln 2 + r with |r| <= ln 2 / 2; e^r - 1 by its series to r^8 (the next term is below 2^-30
// of it); then 2^k (e^r - 1) + (2^k - 1), where the product and the difference are exact and only
// the sum rounds. Plain IEEE operations, so every lane type gives the same bits on every machine.
template <typename L>
TESK_LANES_KERNEL L expm1 (L x) noexcept
{
    x = L::clamp (x, L::fill (-17.5f), L::fill (88.0f));
    const auto k = L::roundToInteger (x * L::fill (1.44269504088896341f));
    // ln 2 in two parts; the first has so few bits that k times it is exact.
    const auto r = (x - k * L::fill (0.693359375f)) - k * L::fill (-2.12194440e-4f);

    auto series = L::fill (1.0f / 40320.0f);
    for (const auto coefficient : { 1.0f / 5040.0f, 1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f })
        series = L::fill (coefficient) + r * series;
    const auto em1r = r + r * r * series;

    const auto scale = L::powerOfTwo (k);
    return scale * em1r + (scale - L::fill (1.0f));
}

// The share of a signal a cut of this many decibels takes away, 1 - 10^(dB/20): 0 at 0 dB, all of
// it at -100 dB and below. Worked as -expm1, so that a cut of a thousandth of a decibel keeps its
// share to float precision; 1 minus a power rounded next to 1 keeps only a few of its bits.
template <typename L>
TESK_LANES_KERNEL L cutShare (L decibels) noexcept
{
    // No cut at all is the usual case, and its share is exactly 0.
    if (L::allZero (decibels))
        return L::fill (0.0f);

    const auto one = L::fill (1.0f);
    const auto share = L::fill (0.0f) - expm1 (decibels * L::fill (0.115129254649702f)); // ln 10 / 20
    return L::selectGreater (decibels, L::fill (-100.0f), share, one);
}

// Runs of a block through one of the functions above, in place; count is a multiple of eight.
// On the kernel set the stage was prepared with (KernelSet.h): the same bits on either, so a
// render does not depend on the processor.
enum class RunFunction
{
    log10,
    exp10,
    log
};

template <RunFunction function, typename L>
TESK_LANES_KERNEL void applyOnLanes (float* values, int count) noexcept
{
    for (int i = 0; i < count; i += static_cast<int> (L::width))
    {
        const auto x = L::load (values + i);
        if constexpr (function == RunFunction::log10)
            log10 (x).store (values + i);
        else if constexpr (function == RunFunction::exp10)
            exp10 (x).store (values + i);
        else
            log (x).store (values + i);
    }
}

template <RunFunction function>
inline void applyToRun (float* values, int count, arch::KernelSet kernels) noexcept
{
    arch::run (kernels, [&] (auto lanes) TESK_LANES_LAMBDA
               { applyOnLanes<function, typename decltype (lanes)::type> (values, count); });
}

inline void applyToRun (RunFunction function, float* values, int count, arch::KernelSet kernels) noexcept
{
    switch (function)
    {
        case RunFunction::log10:
            return applyToRun<RunFunction::log10> (values, count, kernels);
        case RunFunction::exp10:
            return applyToRun<RunFunction::exp10> (values, count, kernels);
        case RunFunction::log:
            return applyToRun<RunFunction::log> (values, count, kernels);
    }
}

// cutShare of eight values, L::width at a time, for a kernel that runs on L.
template <typename L>
TESK_LANES_KERNEL void cutShares (const float* decibels, float* shares) noexcept
{
    for (size_t i = 0; i < 8; i += L::width)
        cutShare (L::load (decibels + i)).store (shares + i);
}
// The gain computer's logarithm and power, evaluated as the C library evaluates log10f and powf:
// log10f adds float multiples of the exponent to the float logarithm of the mantissa, itself a
// double-precision result rounded; powf rounds a double-precision power to float. With our own
// double forms they are libm's floats but where a double lies within an ulp or two of a float's
// rounding boundary. Kept so because one ulp of gain shows in DELTA's small signal. Written over
// the float lane type L, the double steps on DoubleLanes<L>; the dsp:: forms are OneLane's.
template <typename L>
TESK_LANES_KERNEL L log10Of (L x) noexcept
{
    using D = DoubleLanes<L>;
    // A positive normal x = 2^(k + i) m, with m in [1, 2), or in [0.5, 1) (i = 1) below 1.
    const auto zero = L::fill (0.0f);
    const auto k = L::exponentOf (x);
    const auto m = L::mantissaOf (x) * L::selectGreater (zero, k, L::fill (0.5f), L::fill (1.0f));
    const auto y = k + L::selectGreater (zero, k, L::fill (1.0f), zero);
    const auto logOfMantissa = D::narrow (exact::detail::log (D::widen (m)));
    const auto z = y * L::fill (7.9034151668e-07f) + L::fill (4.3429449201e-01f) * logOfMantissa;
    return z + y * L::fill (3.0102920532e-01f);
}

template <typename L>
TESK_LANES_KERNEL L exp10Of (L x) noexcept
{
    using D = DoubleLanes<L>;
    return D::narrow (exact::detail::exp10 (D::widen (x)));
}

// 10^(dB/20), 0 at -100 dB and below, exactly 1 at 0 dB (either sign).
template <typename L>
TESK_LANES_KERNEL L dbToGain (L decibels) noexcept
{
    return L::selectGreater (decibels, L::fill (-100.0f), exp10Of (decibels / L::fill (20.0f)), L::fill (0.0f));
}

// max (20 log10 (max (level, floor)), -100), the floor a positive normal float.
template <typename L>
TESK_LANES_KERNEL L levelDecibels (L level, L floor) noexcept
{
    return L::max (L::fill (20.0f) * log10Of (L::max (level, floor)), L::fill (-100.0f));
}

// levelDecibels and dbToGain of count values from one array into another, L::width at a time and
// the rest one by one.
template <typename L>
TESK_LANES_KERNEL void levelDecibelsOnLanes (const float* levels, float* decibels, int count, float floor) noexcept
{
    constexpr auto width = static_cast<int> (L::width);
    int i = 0;
    for (; i + width <= count; i += width)
        levelDecibels (L::load (levels + i), L::fill (floor)).store (decibels + i);
    for (; i < count; ++i)
        decibels[i] = levelDecibels (OneLane { levels[i] }, OneLane { floor }).v;
}

template <typename L>
TESK_LANES_KERNEL void gainsOnLanes (const float* decibels, float* gains, int count) noexcept
{
    constexpr auto width = static_cast<int> (L::width);
    int i = 0;
    for (; i + width <= count; i += width)
        dbToGain (L::load (decibels + i)).store (gains + i);
    for (; i < count; ++i)
        gains[i] = dbToGain (OneLane { decibels[i] }).v;
}

inline void levelDecibelsRun (const float* levels, float* decibels, int count, float floor,
                              arch::KernelSet kernels) noexcept
{
    arch::run (kernels, [&] (auto lanes) TESK_LANES_LAMBDA
               { levelDecibelsOnLanes<typename decltype (lanes)::type> (levels, decibels, count, floor); });
}

inline void gainsRun (const float* decibels, float* gains, int count, arch::KernelSet kernels) noexcept
{
    arch::run (kernels, [&] (auto lanes) TESK_LANES_LAMBDA
               { gainsOnLanes<typename decltype (lanes)::type> (decibels, gains, count); });
}
} // namespace dsp::lanes

namespace dsp
{
inline float log10Of (float x) noexcept
{
    return lanes::log10Of (OneLane { x }).v;
}

inline float exp10Of (float x) noexcept
{
    return lanes::exp10Of (OneLane { x }).v;
}

inline float dbToGain (float decibels) noexcept
{
    return lanes::dbToGain (OneLane { decibels }).v;
}

inline float levelDecibels (float level, float floor) noexcept
{
    return lanes::levelDecibels (OneLane { level }, OneLane { floor }).v;
}

inline float expOf (float x) noexcept
{
    return lanes::exp (OneLane { x }).v;
}
} // namespace dsp
