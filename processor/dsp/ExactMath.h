#pragma once

#include "processor/dsp/arch/Lanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

// Double-precision functions for coefficient set-up, from IEEE basic operations and exact bit
// operations alone: libm's exp, log, sin and the like differ between libraries and
// even between processors (glibc picks fused multiply-add builds at run time), these do not.
// Errors as measured against long double over the stated ranges (tests/FastMathTest.cpp). The
// ones the gain computer runs per sample are written over a double lane type D (OneDouble, or
// DoubleLanes.h's SIMD types), the scalar form being the one-lane instantiation.
namespace dsp::exact
{
namespace detail
{
// The nearest integer, ties to even, for |x| below 2^51: added to 1.5 * 2^52, the sum keeps no
// fraction.
template <typename D>
TESK_LANES_KERNEL D roundToInteger (D x) noexcept
{
    return (x + D::fill (0x1.8p52)) - D::fill (0x1.8p52);
}

inline double roundToInteger (double x) noexcept
{
    return roundToInteger (OneDouble { x }).v;
}

// 2^k for integers k from -1022 to 1023, built in the exponent field.
inline double powerOfTwo (int k) noexcept
{
    const auto bits = static_cast<std::uint64_t> (k + 1023) << 52;
    double power = 0.0;
    std::memcpy (&power, &bits, sizeof power);
    return power;
}

// ln 2 in two parts, the first with so few bits that k times it is exact for |k| < 2^20.
inline constexpr double ln2High = 6.93147180369123816490e-01;
inline constexpr double ln2Low = 1.90821492927058770002e-10;
// log10 2 the same way.
inline constexpr double log10Of2High = 0x1.34413508p-2;
inline constexpr double log10Of2Low = 1.1451100898021838e-10;
// pi / 2 in three parts, the first two with 33 bits each: near a multiple of pi the reduced
// argument keeps its precision.
inline constexpr double halfPiHigh = 1.57079632673412561417e+00;
inline constexpr double halfPiMiddle = 6.07710050630396597660e-11;
inline constexpr double halfPiLow = 2.02226624879595063154e-21;

// x = k ln 2 + r with |r| <= ln 2 / 2 (and a little), for |x| below 700.
inline double reduceByLn2 (double x, double& k) noexcept
{
    k = roundToInteger (x * 1.44269504088896340736);
    return (x - k * ln2High) - k * ln2Low;
}

// 1 / n!, rounded once (n! itself is exact in a double up to 22!).
constexpr double inverseFactorial (int n) noexcept
{
    auto factorial = 1.0;
    for (int i = 2; i <= n; ++i)
        factorial *= i;
    return 1.0 / factorial;
}

// e^r - 1 for |r| <= 0.35: r + r^2 (1/2! + r/3! + ... + r^14/16!) by Horner's scheme; the first
// term left out is below 2^-65 of the result.
template <typename D>
TESK_LANES_KERNEL D expm1Reduced (D r) noexcept
{
    constexpr double c[] = { inverseFactorial (2),  inverseFactorial (3),  inverseFactorial (4),  inverseFactorial (5),
                             inverseFactorial (6),  inverseFactorial (7),  inverseFactorial (8),  inverseFactorial (9),
                             inverseFactorial (10), inverseFactorial (11), inverseFactorial (12), inverseFactorial (13),
                             inverseFactorial (14), inverseFactorial (15), inverseFactorial (16) };
    auto series = D::fill (c[14]);
    for (int n = 13; n >= 0; --n)
        series = D::fill (c[n]) + r * series;
    return r + r * r * series;
}

inline double expm1Reduced (double r) noexcept
{
    return expm1Reduced (OneDouble { r }).v;
}

// For x = 2^e m with m in [sqrt 1/2, sqrt 2): e, f = m - 1, f^2 / 2 and the rest of log (1 + f),
// the Fdlibm library's split.
template <typename D>
struct LogParts
{
    D e, f, halfSquare, rest;
};

template <typename D>
TESK_LANES_KERNEL LogParts<D> logParts (D x) noexcept
{
    const auto one = D::fill (1.0);
    const auto sqrt2 = D::fill (1.41421356237309504880);
    const auto m = D::mantissaOf (x); // [1, 2)
    const auto e = D::selectNotLess (m, sqrt2, D::exponentOf (x) + one, D::exponentOf (x));
    const auto f = D::selectNotLess (m, sqrt2, m * D::fill (0.5), m) - one; // exact
    // log (1 + f) = 2 atanh (s), s = f / (2 + f), |s| < 0.172: f - f^2/2 + s (f^2/2 + R) with
    // R = 2 s^2 / 3 + 2 s^4 / 5 + ... to s^24.
    const auto s = f / (D::fill (2.0) + f);
    const auto z = s * s;
    auto r = D::fill (2.0 / 25.0);
    for (int n = 23; n >= 3; n -= 2)
        r = D::fill (2.0 / n) + z * r;
    r = r * z;
    const auto halfSquare = D::fill (0.5) * f * f;
    return { e, f, halfSquare, s * (halfSquare + r) };
}

// 10^x within 2 ulps for |x| <= 300, exactly 1 at 0: x = k log10 2 + r, 10^r = e^(r ln 10).
template <typename D>
TESK_LANES_KERNEL D exp10 (D x) noexcept
{
    const auto k = roundToInteger (x * D::fill (3.32192809488736234787));
    const auto r = (x - k * D::fill (log10Of2High)) - k * D::fill (log10Of2Low);
    return (D::fill (1.0) + expm1Reduced (r * D::fill (2.30258509299404568402))) * D::powerOfTwo (k);
}

// Natural logarithm of a positive normal double, within 1 ulp (measured 0.83); exactly 0 at 1.
template <typename D>
TESK_LANES_KERNEL D log (D x) noexcept
{
    const auto p = logParts (x);
    return p.e * D::fill (ln2High) - ((p.halfSquare - (p.rest + p.e * D::fill (ln2Low))) - p.f);
}

// sin and cos of |r| <= pi/4 (and a little) by their series to r^19 and r^18.
inline double sinReduced (double r) noexcept
{
    const auto z = r * r;
    auto sum = -1.0 / 121645100408832000.0;
    for (const auto c : { 1.0 / 355687428096000.0, -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0,
                          1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0 })
        sum = c + z * sum;
    return r + r * z * sum;
}

inline double cosReduced (double r) noexcept
{
    const auto z = r * r;
    auto sum = -1.0 / 6402373705728000.0;
    for (const auto c : { 1.0 / 20922789888000.0, -1.0 / 87178291200.0, 1.0 / 479001600.0, -1.0 / 3628800.0,
                          1.0 / 40320.0, -1.0 / 720.0, 1.0 / 24.0 })
        sum = c + z * sum;
    return (1.0 - 0.5 * z) + z * z * sum;
}

// x = k pi/2 + r with |r| <= pi/4 (and a little); the quadrant k mod 4.
inline double reduceByHalfPi (double x, int& quadrant) noexcept
{
    const auto k = roundToInteger (x * 0.63661977236758134308);
    quadrant = static_cast<int> (static_cast<long long> (k) & 3);
    return ((x - k * halfPiHigh) - k * halfPiMiddle) - k * halfPiLow;
}
} // namespace detail

// e^x - 1 within 2 ulps (measured 1.85) for |x| <= 700, exact at 0: 2^k (e^r - 1) + (2^k - 1).
inline double expm1 (double x) noexcept
{
    auto k = 0.0;
    const auto r = detail::reduceByLn2 (x, k);
    const auto em1r = detail::expm1Reduced (r);
    const auto e = static_cast<int> (k);
    const auto scale = detail::powerOfTwo (e);
    return em1r * scale + (scale - 1.0);
}

// e^x within 1 ulp (measured 0.94) for |x| <= 700, exactly 1 at 0.
inline double exp (double x) noexcept
{
    auto k = 0.0;
    const auto r = detail::reduceByLn2 (x, k);
    return (1.0 + detail::expm1Reduced (r)) * detail::powerOfTwo (static_cast<int> (k));
}

inline double exp10 (double x) noexcept
{
    return detail::exp10 (OneDouble { x }).v;
}

inline double log (double x) noexcept
{
    return detail::log (OneDouble { x }).v;
}

// Binary logarithm of a positive normal double, within 2 ulps (measured 1.73); exact at powers of
// two.
inline double log2 (double x) noexcept
{
    const auto p = detail::logParts (OneDouble { x });
    return p.e.v + (p.f.v - (p.halfSquare.v - p.rest.v)) * 1.44269504088896340736;
}

// sin and cos within 3 ulps (measured 2.25) for |x| <= 10^5 and within 2 (1.53) over a turn;
// tan within 3 (2.93) for |x| <= 1.5.
inline double sin (double x) noexcept
{
    auto quadrant = 0;
    const auto r = detail::reduceByHalfPi (x, quadrant);
    const auto value = (quadrant & 1) != 0 ? detail::cosReduced (r) : detail::sinReduced (r);
    return (quadrant & 2) != 0 ? -value : value;
}

inline double cos (double x) noexcept
{
    auto quadrant = 0;
    const auto r = detail::reduceByHalfPi (x, quadrant);
    const auto value = (quadrant & 1) != 0 ? detail::sinReduced (r) : detail::cosReduced (r);
    return ((quadrant + 1) & 2) != 0 ? -value : value;
}

inline double tan (double x) noexcept
{
    auto quadrant = 0;
    const auto r = detail::reduceByHalfPi (x, quadrant);
    const auto s = detail::sinReduced (r);
    const auto c = detail::cosReduced (r);
    return (quadrant & 1) != 0 ? -c / s : s / c;
}

// atan within 3 ulps (measured 2.98), within 1 (0.53) below 0.2: reduced to [0, 1] by 1/x, halved by atan x = 2 atan
// (x / (1 + sqrt (1 + x^2))) until below 0.2, then its series to x^25.
inline double atan (double x) noexcept
{
    const auto magnitude = std::fabs (x);
    auto u = magnitude > 1.0 ? 1.0 / magnitude : magnitude;
    auto halvings = 0;
    for (; u > 0.2; ++halvings)
        u = u / (1.0 + std::sqrt (1.0 + u * u));
    const auto z = u * u;
    auto sum = 1.0 / 25.0;
    for (int n = 23; n >= 3; n -= 2)
        sum = ((n & 2) != 0 ? -1.0 : 1.0) / n + z * sum;
    auto angle = (u + u * (z * sum)) * detail::powerOfTwo (halvings);
    if (magnitude > 1.0)
        angle = (detail::halfPiHigh - angle) + (detail::halfPiMiddle + detail::halfPiLow);
    return std::copysign (angle, x);
}

// atan2 as the C library defines it for finite arguments, within 3 ulps (atan's and the quotient's).
inline double atan2 (double y, double x) noexcept
{
    const auto pi = 2.0 * detail::halfPiHigh + 2.0 * detail::halfPiMiddle;
    if (x == 0.0)
        return y == 0.0 ? (std::signbit (x) ? std::copysign (pi, y) : y) : std::copysign (0.5 * pi, y);
    const auto angle = atan (y / x);
    if (x > 0.0)
        return angle;
    return std::signbit (y) ? angle - pi : angle + pi;
}

// tanh within 3 ulps everywhere (measured 2.42), odd and exact at 0: t / (t + 2) with t = e^(2|x|) - 1.
inline double tanh (double x) noexcept
{
    const auto magnitude = std::fabs (x);
    if (magnitude > 22.0)
        return std::copysign (1.0, x); // 1 - tanh is below 2^-63 there
    const auto t = expm1 (2.0 * magnitude);
    return std::copysign (t / (t + 2.0), x);
}

// x^n for a whole n >= 0 by repeated squaring.
inline double powInteger (double x, int n) noexcept
{
    auto result = 1.0;
    for (; n > 0; n >>= 1, x *= x)
        if ((n & 1) != 0)
            result *= x;
    return result;
}
} // namespace dsp::exact
