#pragma once

#include "processor/dsp/arch/Lanes.h"

#include <algorithm>
#include <cmath>

#if TESK_FOUR_LANES_SSE
#include <sleef.h>
#endif

#if TESK_EIGHT_LANES
// SLEEF declares its AVX builds only for an AVX baseline; these are called from AVX code alone.
// They are the builds without fused multiply-adds, which compute each lane exactly as the SSE2
// ones do.
extern "C"
{
    __attribute__ ((target ("avx"))) __m256 Sleef_cinz_log10f8_u10avx (__m256);
    __attribute__ ((target ("avx"))) __m256 Sleef_cinz_exp10f8_u10avx (__m256);
    __attribute__ ((target ("avx"))) __m256 Sleef_cinz_logf8_u10avx (__m256);
    __attribute__ ((target ("avx"))) __m256d Sleef_cinz_logd4_u10avx (__m256d);
    __attribute__ ((target ("avx"))) __m256d Sleef_cinz_exp10d4_u10avx (__m256d);
}
#endif

// Logarithms and powers for four lanes at once, through SLEEF's vectorised functions. They are
// accurate to one ulp, as glibc's are, but not always rounded the same way, so a stage that
// moves to them keeps its formulas and changes its output only by float rounding. Runs of a
// block go through them in one pass; the recursions that need the results stay sample by sample.
// The SSE2 builds are called by name rather than through SLEEF's dispatcher, which would pick
// fused multiply-adds on some processors: a render stays the same on every x86-64 machine.
namespace dsp::lanes
{
#if TESK_FOUR_LANES_SSE
inline FourLanes log10 (FourLanes x) noexcept
{
    return { Sleef_log10f4_u10sse2 (x.v) };
}
inline FourLanes exp10 (FourLanes x) noexcept
{
    return { Sleef_exp10f4_u10sse2 (x.v) };
}
inline FourLanes log (FourLanes x) noexcept
{
    return { Sleef_logf4_u10sse2 (x.v) };
}
inline FourLanes exp (FourLanes x) noexcept
{
    return { Sleef_expf4_u10sse2 (x.v) };
}
#else
template <typename Function>
FourLanes eachLane (FourLanes x, Function function) noexcept
{
    float lanes[FourLanes::width];
    x.store (lanes);
    for (auto& lane : lanes)
        lane = function (lane);
    return FourLanes::load (lanes);
}
inline FourLanes log10 (FourLanes x) noexcept
{
    return eachLane (x, [] (float v) { return std::log10 (v); });
}
inline FourLanes exp10 (FourLanes x) noexcept
{
    return eachLane (x, [] (float v) { return std::pow (10.0f, v); });
}
inline FourLanes log (FourLanes x) noexcept
{
    return eachLane (x, [] (float v) { return std::log (v); });
}
inline FourLanes exp (FourLanes x) noexcept
{
    return eachLane (x, [] (float v) { return std::exp (v); });
}
#endif

// e^x - 1 for any lane type, within two ulps, from x = -17.5 (below which it is -1 in float) to 88.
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

// dbToGain for four lanes: 10^(dB/20), 0 at -100 dB and below, exactly 1 at 0 dB.
inline FourLanes dbToGain (FourLanes decibels) noexcept
{
    const auto zero = FourLanes::fill (0.0f);
    const auto gain = exp10 (decibels / FourLanes::fill (20.0f));
    const auto audible = FourLanes::selectGreater (decibels, FourLanes::fill (-100.0f), gain, zero);
    return FourLanes::selectGreater (FourLanes::abs (decibels), zero, audible, FourLanes::fill (1.0f));
}

// The share of a signal a cut of this many decibels takes away, 1 - 10^(dB/20): 0 at 0 dB, all of
// it at -100 dB and below. Worked as -expm1, so that a cut of a thousandth of a decibel keeps its
// share to float precision; 1 minus a power rounded next to 1 keeps only a few of its bits.
inline FourLanes cutShare (FourLanes decibels) noexcept
{
    // No cut at all is the usual case, and its share is exactly 0.
    if (FourLanes::allZero (decibels))
        return FourLanes::fill (0.0f);

    const auto one = FourLanes::fill (1.0f);
    const auto share = FourLanes::fill (0.0f) - expm1 (decibels * FourLanes::fill (0.115129254649702f)); // ln 10 / 20
    return FourLanes::selectGreater (decibels, FourLanes::fill (-100.0f), share, one);
}

#if TESK_EIGHT_LANES
__attribute__ ((target ("avx"))) inline void cutSharesOnEightLanes (const float* decibels, float* shares) noexcept
{
    const auto db = _mm256_loadu_ps (decibels);
    const auto zero = _mm256_setzero_ps();
    if (_mm256_movemask_ps (_mm256_cmp_ps (db, zero, _CMP_NEQ_UQ)) == 0)
    {
        _mm256_storeu_ps (shares, zero);
        return;
    }
    const auto share =
        _mm256_sub_ps (zero, expm1 (EightLanes { _mm256_mul_ps (db, _mm256_set1_ps (0.115129254649702f)) }).v);
    const auto audible = _mm256_cmp_ps (db, _mm256_set1_ps (-100.0f), _CMP_GT_OQ);
    _mm256_storeu_ps (shares,
                      _mm256_or_ps (_mm256_and_ps (audible, share), _mm256_andnot_ps (audible, _mm256_set1_ps (1.0f))));
}
#endif

// Runs of a block through one of the functions above, in place; count is a multiple of eight.
// With eightLanes (the eight-lane kernel set, KernelSet.h) eight at a time through SLEEF's AVX builds, else four
// at a time: the same bits either way, so a render does not depend on the processor.
enum class RunFunction
{
    log10,
    exp10,
    log
};

#if TESK_EIGHT_LANES
template <__m256 (*function) (__m256)>
__attribute__ ((target ("avx"))) inline void applyOnEightLanes (float* values, int count) noexcept
{
    for (int i = 0; i < count; i += 8)
        _mm256_storeu_ps (values + i, function (_mm256_loadu_ps (values + i)));
}
#endif

template <FourLanes (*function) (FourLanes)>
inline void applyOnFourLanes (float* values, int count) noexcept
{
    for (int i = 0; i < count; i += 4)
        function (FourLanes::load (values + i)).store (values + i);
}

inline void applyToRun (RunFunction function, float* values, int count, bool eightLanes) noexcept
{
#if TESK_EIGHT_LANES
    if (eightLanes)
    {
        switch (function)
        {
            case RunFunction::log10:
                applyOnEightLanes<Sleef_cinz_log10f8_u10avx> (values, count);
                return;
            case RunFunction::exp10:
                applyOnEightLanes<Sleef_cinz_exp10f8_u10avx> (values, count);
                return;
            case RunFunction::log:
                applyOnEightLanes<Sleef_cinz_logf8_u10avx> (values, count);
                return;
        }
    }
#else
    (void)eightLanes;
#endif
    switch (function)
    {
        case RunFunction::log10:
            applyOnFourLanes<log10> (values, count);
            return;
        case RunFunction::exp10:
            applyOnFourLanes<exp10> (values, count);
            return;
        case RunFunction::log:
            applyOnFourLanes<log> (values, count);
            return;
    }
}

// The gain computer's logarithm and power, evaluated as the C library evaluates log10f and powf:
// powf rounds a double-precision power to float, and log10f adds float multiples of the exponent
// to the float logarithm of the mantissa, itself a double-precision result rounded. Done the same
// way a run at a time, they give libm's float in all but about one case in 700 (log10f) and one in
// 2000 (powf), and then one unit in the last place away. The double-precision steps go through
// SLEEF's builds without fused multiply-adds, two lanes at a time on SSE2 and four on AVX, which
// give the same bits.
#if TESK_FOUR_LANES_SSE
// Four floats through a double-precision function and back.
template <typename Function>
inline __m128 inDoubleOnTwoLanes (__m128 x, Function function) noexcept
{
    const auto low = _mm_cvtpd_ps (function (_mm_cvtps_pd (x)));
    const auto high = _mm_cvtpd_ps (function (_mm_cvtps_pd (_mm_movehl_ps (x, x))));
    return _mm_movelh_ps (low, high);
}

#if TESK_EIGHT_LANES
template <__m256d (*function) (__m256d)>
__attribute__ ((target ("avx"))) inline void inDoubleOnFourLanes (float* values, int count) noexcept
{
    for (int i = 0; i < count; i += 4)
        _mm_storeu_ps (values + i, _mm256_cvtpd_ps (function (_mm256_cvtps_pd (_mm_loadu_ps (values + i)))));
}
#endif

enum class DoubleFunction
{
    log,
    exp10
};

// Four floats at a time through a double-precision function, in place; count is a multiple of four.
inline void inDouble (DoubleFunction function, float* values, int count, bool eightLanes) noexcept
{
#if TESK_EIGHT_LANES
    if (eightLanes)
    {
        if (function == DoubleFunction::log)
            inDoubleOnFourLanes<Sleef_cinz_logd4_u10avx> (values, count);
        else
            inDoubleOnFourLanes<Sleef_cinz_exp10d4_u10avx> (values, count);
        return;
    }
#else
    (void)eightLanes;
#endif
    for (int i = 0; i < count; i += 4)
    {
        const auto x = _mm_loadu_ps (values + i);
        _mm_storeu_ps (values + i,
                       function == DoubleFunction::log
                           ? inDoubleOnTwoLanes (x, [] (__m128d v) { return Sleef_cinz_logd2_u10sse2 (v); })
                           : inDoubleOnTwoLanes (x, [] (__m128d v) { return Sleef_cinz_exp10d2_u10sse2 (v); }));
    }
}

// max (20 log10 (max (level, floor)), -100) for count levels (a multiple of four), the floor a
// positive normal float; decibels is another array than levels.
inline void levelDecibelsRun (const float* levels, float* decibels, int count, float floor, bool eightLanes) noexcept
{
    // log10f's split: x = 2^(k + i) m, with m in [1, 2), or in [0.5, 1) for a negative exponent.
    for (int i = 0; i < count; i += 4)
    {
        const auto bits = _mm_castps_si128 (_mm_max_ps (_mm_loadu_ps (levels + i), _mm_set1_ps (floor)));
        const auto k = _mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127));
        const auto negative = _mm_srli_epi32 (k, 31);
        const auto mantissa = _mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)),
                                            _mm_slli_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (0x7f), negative), 23));
        _mm_storeu_ps (decibels + i, _mm_castsi128_ps (mantissa));
    }
    inDouble (DoubleFunction::log, decibels, count, eightLanes);
    for (int i = 0; i < count; i += 4)
    {
        const auto bits = _mm_castps_si128 (_mm_max_ps (_mm_loadu_ps (levels + i), _mm_set1_ps (floor)));
        const auto k = _mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127));
        const auto y = _mm_cvtepi32_ps (_mm_add_epi32 (k, _mm_srli_epi32 (k, 31)));
        const auto z = _mm_add_ps (_mm_mul_ps (y, _mm_set1_ps (7.9034151668e-07f)),
                                   _mm_mul_ps (_mm_set1_ps (4.3429449201e-01f), _mm_loadu_ps (decibels + i)));
        const auto log10 = _mm_add_ps (z, _mm_mul_ps (y, _mm_set1_ps (3.0102920532e-01f)));
        _mm_storeu_ps (decibels + i, _mm_max_ps (_mm_mul_ps (_mm_set1_ps (20.0f), log10), _mm_set1_ps (-100.0f)));
    }
}

// dbToGain for count decibels (a multiple of four): 10^(dB/20), 0 at -100 dB and below, exactly 1
// at 0 dB; gains is another array than decibels.
inline void gainsRun (const float* decibels, float* gains, int count, bool eightLanes) noexcept
{
    for (int i = 0; i < count; i += 4)
        (FourLanes::load (decibels + i) / FourLanes::fill (20.0f)).store (gains + i);
    inDouble (DoubleFunction::exp10, gains, count, eightLanes);
    for (int i = 0; i < count; i += 4)
        FourLanes::selectGreater (FourLanes::load (decibels + i), FourLanes::fill (-100.0f),
                                  FourLanes::load (gains + i), FourLanes::fill (0.0f))
            .store (gains + i);
}
#else
inline void levelDecibelsRun (const float* levels, float* decibels, int count, float floor, bool) noexcept
{
    for (int i = 0; i < count; ++i)
        decibels[i] = std::max (20.0f * std::log10 (std::max (levels[i], floor)), -100.0f);
}

inline void gainsRun (const float* decibels, float* gains, int count, bool) noexcept
{
    for (int i = 0; i < count; ++i)
        gains[i] = decibels[i] > -100.0f ? std::pow (10.0f, decibels[i] / 20.0f) : 0.0f;
}
#endif

// cutShare of eight values. With eightLanes (the eight-lane kernel set, KernelSet.h) in one AVX call, else in
// two of four lanes: the same bits either way, so a render does not depend on the processor.
inline void cutShares (const float* decibels, float* shares, bool eightLanes) noexcept
{
#if TESK_EIGHT_LANES
    if (eightLanes)
    {
        cutSharesOnEightLanes (decibels, shares);
        return;
    }
#else
    (void)eightLanes;
#endif
    cutShare (FourLanes::load (decibels)).store (shares);
    cutShare (FourLanes::load (decibels + 4)).store (shares + 4);
}
} // namespace dsp::lanes
