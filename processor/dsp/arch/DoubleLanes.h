/*
 * Carries a float kernel's steps through double precision: a kernel written over a lane type L
 * picks DoubleLanes<L>, widens its floats, computes, and narrows the result back. The one-, four-
 * and eight-lane types offer the same names, so one kernel body compiles for each of them.
 * Splitting a number with exponentOf and mantissaOf and scaling with powerOfTwo work on the bits
 * of the double, with the same constants in each variant. The eight-lane type borrows the SSE2 bit
 * forms of FourDoubles, so it must come after that type and needs its SSE branch.
 */
#pragma once

// Included by Lanes.h, after the float lane types.

#include <cstdint>
#include <cstring>

// Doubles as many as a float lane type has lanes, for the double-precision steps of a float
// kernel: DoubleLanes<L> widens L's floats exactly, works on them with the lane-wise IEEE
// operations of the scalar code, and rounds back to nearest. OneDouble is the scalar reference.
template <typename L>
struct DoubleLanesOf;

// The compiler cannot deduce L from a DoubleLanes<L> argument, so a template taking one must be
// given L explicitly or get it from another parameter. A lane type without a DoubleLanesOf
// specialisation fails to compile, as the primary template is declared but has no body.
template <typename L>
using DoubleLanes = typename DoubleLanesOf<L>::type;

namespace dsp::arch::detail
{
// Goes through memcpy because reading a double through an integer pointer would break the aliasing
// rules.
inline std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t bits = 0;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

inline double doubleOf (std::uint64_t bits) noexcept
{
    double x = 0.0;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

// The bit forms every double lane type follows. Exponent and power of two pass through the
// mantissa of 2^52 (plus 2^51 for the power), where an integer below 2^51 sits in the low bits.
inline double exponentOf (double x) noexcept
{
    // The shift leaves the biased exponent in the low bits, and the OR makes it the last digits of
    // a double worth 2^52 + biased exponent; the subtraction then takes off both 2^52 and the
    // bias. For x = 10 = 2^3 * 1.25 the field is 1026, the double is 2^52 + 1026 and the result 3.
    // The sign bit is shifted down too, so a negative x comes out 2048 too high; zero and
    // subnormals give -1023.
    return doubleOf ((bitsOf (x) >> 52) | 0x4330000000000000u) - (0x1p52 + 1023.0);
}

inline double mantissaOf (double x) noexcept
{
    // Keeps the 52 fraction bits and puts in the exponent field of 1.0, so 10 becomes 1.25. The
    // sign is dropped as well, so -10 also gives 1.25, and zero gives 1. For a positive normal x,
    // powerOfTwo (exponentOf (x)) * mantissaOf (x) gives x back: 8 * 1.25 = 10.
    return doubleOf ((bitsOf (x) & 0x000fffffffffffffu) | 0x3ff0000000000000u);
}

inline double powerOfTwo (double k) noexcept
{
    // Between 2^52 and 2^53 doubles are whole numbers one apart, so the low bits of the sum are k
    // + 1023, and the shift moves them into the exponent field while pushing everything above out.
    // k = 3 leaves 1026 there, which is 8.0. The extra 2^51 keeps the sum in that range for
    // negative k. Outside the range of k the result is no power of two: -1023 gives 0, 1024 gives
    // infinity, and 1025 reaches the sign bit and gives -0.
    return doubleOf (bitsOf (k + (0x1.8p52 + 1023.0)) << 52);
}
} // namespace dsp::arch::detail

// The wider types have to match this one lane for lane, so a change to an operation here must be
// made in each of them too.
struct OneDouble
{
    static constexpr size_t width = 1;
    double v;

    static OneDouble fill (double value) noexcept { return { value }; }
    static OneDouble load (const double* source) noexcept { return { *source }; }
    void store (double* target) const noexcept { *target = v; }
    static OneDouble widen (OneLane x) noexcept { return { static_cast<double> (x.v) }; }
    static OneLane narrow (OneDouble x) noexcept { return { static_cast<float> (x.v) }; }

    friend OneDouble operator+ (OneDouble a, OneDouble b) noexcept { return { a.v + b.v }; }
    friend OneDouble operator- (OneDouble a, OneDouble b) noexcept { return { a.v - b.v }; }
    friend OneDouble operator* (OneDouble a, OneDouble b) noexcept { return { a.v * b.v }; }
    friend OneDouble operator/ (OneDouble a, OneDouble b) noexcept { return { a.v / b.v }; }

    // a >= b ? ifNotLess : otherwise.
    static OneDouble selectNotLess (OneDouble a, OneDouble b, OneDouble ifNotLess, OneDouble otherwise) noexcept
    {
        // A NaN on either side makes the comparison false and picks otherwise; equal values pick
        // ifNotLess. The vector versions use ordered compares to keep both rules.
        return a.v >= b.v ? ifNotLess : otherwise;
    }
    // For a positive normal x = 2^e m with m in [1, 2): e and m, exact bit operations.
    static OneDouble exponentOf (OneDouble x) noexcept { return { dsp::arch::detail::exponentOf (x.v) }; }
    static OneDouble mantissaOf (OneDouble x) noexcept { return { dsp::arch::detail::mantissaOf (x.v) }; }
    // 2^k for a whole k from -1022 to 1023, built in the exponent field.
    static OneDouble powerOfTwo (OneDouble k) noexcept { return { dsp::arch::detail::powerOfTwo (k.v) }; }
};

template <>
struct DoubleLanesOf<OneLane>
{
    using type = OneDouble;
};

#if TESK_FOUR_LANES_SSE
// Four doubles as two SSE2 pairs.
struct FourDoubles
{
    static constexpr size_t width = 4;
    // Lanes 0 and 1 are in low, 2 and 3 in high; load, store, widen and narrow all depend on this
    // order.
    __m128d low, high;

    // Pairs low with low and high with high, so no lane ever sees another lane's value.
    template <typename Op>
    static FourDoubles map (FourDoubles a, FourDoubles b, Op op) noexcept
    {
        return { op (a.low, b.low), op (a.high, b.high) };
    }

    static FourDoubles fill (double value) noexcept { return { _mm_set1_pd (value), _mm_set1_pd (value) }; }
    static FourDoubles load (const double* source) noexcept
    {
        // Unaligned loads, so source needs only a double's alignment, but four values must be
        // readable there.
        return { _mm_loadu_pd (source), _mm_loadu_pd (source + 2) };
    }
    void store (double* target) const noexcept
    {
        _mm_storeu_pd (target, low);
        _mm_storeu_pd (target + 2, high);
    }
    static FourDoubles widen (FourLanes x) noexcept
    {
        // The conversion reads just the lower two floats of its register, so movehl first brings
        // lanes 2 and 3 down for the high pair.
        return { _mm_cvtps_pd (x.v), _mm_cvtps_pd (_mm_movehl_ps (x.v, x.v)) };
    }
    static FourLanes narrow (FourDoubles x) noexcept
    {
        // Each conversion leaves its two floats in the lower half of a register; movelh puts the
        // second pair above the first, restoring lanes 0 to 3.
        return { _mm_movelh_ps (_mm_cvtpd_ps (x.low), _mm_cvtpd_ps (x.high)) };
    }

    friend FourDoubles operator+ (FourDoubles a, FourDoubles b) noexcept
    {
        return map (a, b, [] (__m128d x, __m128d y) { return _mm_add_pd (x, y); });
    }
    friend FourDoubles operator- (FourDoubles a, FourDoubles b) noexcept
    {
        return map (a, b, [] (__m128d x, __m128d y) { return _mm_sub_pd (x, y); });
    }
    friend FourDoubles operator* (FourDoubles a, FourDoubles b) noexcept
    {
        return map (a, b, [] (__m128d x, __m128d y) { return _mm_mul_pd (x, y); });
    }
    friend FourDoubles operator/ (FourDoubles a, FourDoubles b) noexcept
    {
        return map (a, b, [] (__m128d x, __m128d y) { return _mm_div_pd (x, y); });
    }

    // SSE2 has no blend instruction, so the choice is made with bit masks. Each lane of mask must
    // be all ones or all zeros, as the compares give it; anything else would mix the bits of both
    // values.
    static __m128d select (__m128d mask, __m128d ifTrue, __m128d otherwise) noexcept
    {
        return _mm_or_pd (_mm_and_pd (mask, ifTrue), _mm_andnot_pd (mask, otherwise));
    }
    static FourDoubles selectNotLess (FourDoubles a, FourDoubles b, FourDoubles ifNotLess,
                                      FourDoubles otherwise) noexcept
    {
        return { select (_mm_cmpge_pd (a.low, b.low), ifNotLess.low, otherwise.low),
                 select (_mm_cmpge_pd (a.high, b.high), ifNotLess.high, otherwise.high) };
    }

    static __m128d exponentOf (__m128d x) noexcept
    {
        // The shift is a logical one, filling with zeros from above, so nothing but the sign and
        // exponent bits of x reach the low end before the OR, as in the scalar form.
        const auto field =
            _mm_or_si128 (_mm_srli_epi64 (_mm_castpd_si128 (x), 52), _mm_set1_epi64x (0x4330000000000000));
        return _mm_sub_pd (_mm_castsi128_pd (field), _mm_set1_pd (0x1p52 + 1023.0));
    }
    // These single-pair overloads are also what EightDoubles::onHalves is instantiated with, so
    // their signatures, noexcept included, must stay as its template parameter expects.
    static __m128d mantissaOf (__m128d x) noexcept
    {
        const auto bits = _mm_and_si128 (_mm_castpd_si128 (x), _mm_set1_epi64x (0x000fffffffffffff));
        return _mm_castsi128_pd (_mm_or_si128 (bits, _mm_set1_epi64x (0x3ff0000000000000)));
    }
    static __m128d powerOfTwo (__m128d k) noexcept
    {
        // The addition is done on doubles and the shift on the raw bits of its sum; the casts
        // between them change the type and no bits. k = -1 leaves 1022 in the low bits, which the
        // shift turns into 0.5.
        return _mm_castsi128_pd (
            _mm_slli_epi64 (_mm_castpd_si128 (_mm_add_pd (k, _mm_set1_pd (0x1.8p52 + 1023.0))), 52));
    }
    static FourDoubles exponentOf (FourDoubles x) noexcept { return { exponentOf (x.low), exponentOf (x.high) }; }
    static FourDoubles mantissaOf (FourDoubles x) noexcept { return { mantissaOf (x.low), mantissaOf (x.high) }; }
    static FourDoubles powerOfTwo (FourDoubles k) noexcept { return { powerOfTwo (k.low), powerOfTwo (k.high) }; }
};
#elif TESK_FOUR_LANES_NEON
// Four doubles as two NEON pairs. The conversions round to nearest as the scalar casts do; the
// compare is IEEE's, as SSE2's.
struct FourDoubles
{
    static constexpr size_t width = 4;
    float64x2_t low, high;

    static FourDoubles fill (double value) noexcept { return { vdupq_n_f64 (value), vdupq_n_f64 (value) }; }
    static FourDoubles load (const double* source) noexcept { return { vld1q_f64 (source), vld1q_f64 (source + 2) }; }
    void store (double* target) const noexcept
    {
        vst1q_f64 (target, low);
        vst1q_f64 (target + 2, high);
    }
    static FourDoubles widen (FourLanes x) noexcept
    {
        // Lanes 0 and 1 come from the lower half of the register, 2 and 3 from the upper, the same
        // order as in the SSE2 type.
        return { vcvt_f64_f32 (vget_low_f32 (x.v)), vcvt_high_f64_f32 (x.v) };
    }
    // The inner conversion gives lanes 0 and 1, and the outer one appends lanes 2 and 3 above
    // them.
    static FourLanes narrow (FourDoubles x) noexcept { return { vcvt_high_f32_f64 (vcvt_f32_f64 (x.low), x.high) }; }

    friend FourDoubles operator+ (FourDoubles a, FourDoubles b) noexcept
    {
        return { vaddq_f64 (a.low, b.low), vaddq_f64 (a.high, b.high) };
    }
    friend FourDoubles operator- (FourDoubles a, FourDoubles b) noexcept
    {
        return { vsubq_f64 (a.low, b.low), vsubq_f64 (a.high, b.high) };
    }
    friend FourDoubles operator* (FourDoubles a, FourDoubles b) noexcept
    {
        return { vmulq_f64 (a.low, b.low), vmulq_f64 (a.high, b.high) };
    }
    friend FourDoubles operator/ (FourDoubles a, FourDoubles b) noexcept
    {
        return { vdivq_f64 (a.low, b.low), vdivq_f64 (a.high, b.high) };
    }

    static FourDoubles selectNotLess (FourDoubles a, FourDoubles b, FourDoubles ifNotLess,
                                      FourDoubles otherwise) noexcept
    {
        // The compare sets a lane to all ones or all zeros, and the bit select takes ifNotLess
        // where it is ones. A NaN compares false and so takes otherwise.
        return { vbslq_f64 (vcgeq_f64 (a.low, b.low), ifNotLess.low, otherwise.low),
                 vbslq_f64 (vcgeq_f64 (a.high, b.high), ifNotLess.high, otherwise.high) };
    }

    static float64x2_t exponentOf (float64x2_t x) noexcept
    {
        // The element type is unsigned, which makes this a logical shift; a signed one would copy
        // the sign bit down over the field.
        const auto field = vorrq_u64 (vshrq_n_u64 (vreinterpretq_u64_f64 (x), 52), vdupq_n_u64 (0x4330000000000000u));
        return vsubq_f64 (vreinterpretq_f64_u64 (field), vdupq_n_f64 (0x1p52 + 1023.0));
    }
    static float64x2_t mantissaOf (float64x2_t x) noexcept
    {
        const auto bits = vandq_u64 (vreinterpretq_u64_f64 (x), vdupq_n_u64 (0x000fffffffffffffu));
        return vreinterpretq_f64_u64 (vorrq_u64 (bits, vdupq_n_u64 (0x3ff0000000000000u)));
    }
    static float64x2_t powerOfTwo (float64x2_t k) noexcept
    {
        // The sum must be rounded to a whole number in the double itself before its bits are read,
        // which the size of the constant ensures.
        const auto sum = vaddq_f64 (k, vdupq_n_f64 (0x1.8p52 + 1023.0));
        return vreinterpretq_f64_u64 (vshlq_n_u64 (vreinterpretq_u64_f64 (sum), 52));
    }
    static FourDoubles exponentOf (FourDoubles x) noexcept { return { exponentOf (x.low), exponentOf (x.high) }; }
    static FourDoubles mantissaOf (FourDoubles x) noexcept { return { mantissaOf (x.low), mantissaOf (x.high) }; }
    static FourDoubles powerOfTwo (FourDoubles k) noexcept { return { powerOfTwo (k.low), powerOfTwo (k.high) }; }
};
#else
// Four doubles as a plain array, lane by lane OneDouble.
struct FourDoubles
{
    static constexpr size_t width = 4;
    OneDouble v[4];

    // Here op works on one OneDouble pair at a time, so the arithmetic is the scalar reference
    // itself.
    template <typename Op>
    static FourDoubles map (FourDoubles a, FourDoubles b, Op op) noexcept
    {
        // Left uninitialised, since the loop fills all four lanes before the result is read.
        FourDoubles result;
        for (int lane = 0; lane < 4; ++lane)
            result.v[lane] = op (a.v[lane], b.v[lane]);
        return result;
    }

    static FourDoubles fill (double value) noexcept { return { { { value }, { value }, { value }, { value } } }; }
    static FourDoubles load (const double* source) noexcept
    {
        return { { { source[0] }, { source[1] }, { source[2] }, { source[3] } } };
    }
    void store (double* target) const noexcept
    {
        for (int lane = 0; lane < 4; ++lane)
            target[lane] = v[lane].v;
    }
    static FourDoubles widen (FourLanes x) noexcept
    {
        FourDoubles result;
        for (int lane = 0; lane < 4; ++lane)
            result.v[lane] = OneDouble::widen ({ x.v[lane] });
        // The braces wrap the plain float in a OneLane, which is what the scalar conversion takes.
        return result;
    }
    static FourLanes narrow (FourDoubles x) noexcept
    {
        FourLanes result;
        for (int lane = 0; lane < 4; ++lane)
            result.v[lane] = OneDouble::narrow (x.v[lane]).v;
        return result;
    }

    friend FourDoubles operator+ (FourDoubles a, FourDoubles b) noexcept
    {
        return map (a, b, [] (OneDouble x, OneDouble y) { return x + y; });
    }
    friend FourDoubles operator- (FourDoubles a, FourDoubles b) noexcept
    {
        return map (a, b, [] (OneDouble x, OneDouble y) { return x - y; });
    }
    friend FourDoubles operator* (FourDoubles a, FourDoubles b) noexcept
    {
        return map (a, b, [] (OneDouble x, OneDouble y) { return x * y; });
    }
    friend FourDoubles operator/ (FourDoubles a, FourDoubles b) noexcept
    {
        return map (a, b, [] (OneDouble x, OneDouble y) { return x / y; });
    }

    static FourDoubles selectNotLess (FourDoubles a, FourDoubles b, FourDoubles ifNotLess,
                                      FourDoubles otherwise) noexcept
    {
        FourDoubles result;
        for (int lane = 0; lane < 4; ++lane)
            result.v[lane] = OneDouble::selectNotLess (a.v[lane], b.v[lane], ifNotLess.v[lane], otherwise.v[lane]);
        return result;
    }
    static FourDoubles exponentOf (FourDoubles x) noexcept
    {
        // map takes two operands, so the one-operand forms pass x twice and the lambda ignores the
        // second.
        return map (x, x, [] (OneDouble y, OneDouble) { return OneDouble::exponentOf (y); });
    }
    static FourDoubles mantissaOf (FourDoubles x) noexcept
    {
        return map (x, x, [] (OneDouble y, OneDouble) { return OneDouble::mantissaOf (y); });
    }
    static FourDoubles powerOfTwo (FourDoubles k) noexcept
    {
        return map (k, k, [] (OneDouble y, OneDouble) { return OneDouble::powerOfTwo (y); });
    }
};
#endif

template <>
struct DoubleLanesOf<FourLanes>
{
    using type = FourDoubles;
};

#if TESK_EIGHT_LANES
// Eight doubles as two AVX quadruples; AVX has no 256-bit integer shifts, so the bit forms work
// on 128-bit halves.
struct EightDoubles
{
    static constexpr size_t width = 8;
    // Lanes 0 to 3 are in low and 4 to 7 in high, matching lowHalf and highHalf of EightLanes.
    __m256d low, high;

    TESK_AVX static EightDoubles fill (double value) noexcept
    {
        return { _mm256_set1_pd (value), _mm256_set1_pd (value) };
    }
    TESK_AVX static EightDoubles load (const double* source) noexcept
    {
        return { _mm256_loadu_pd (source), _mm256_loadu_pd (source + 4) };
    }
    TESK_AVX void store (double* target) const noexcept
    {
        _mm256_storeu_pd (target, low);
        _mm256_storeu_pd (target + 4, high);
    }
    TESK_AVX static EightDoubles widen (EightLanes x) noexcept
    {
        // Four floats fill a whole register once widened, so each half of the float register
        // becomes one of the two quadruples.
        return { _mm256_cvtps_pd (x.lowHalf().v), _mm256_cvtps_pd (x.highHalf().v) };
    }
    TESK_AVX static EightLanes narrow (EightDoubles x) noexcept
    {
        // Each quadruple narrows to four floats in a 128-bit register, and join sets them side by
        // side in lane order.
        return EightLanes::join ({ _mm256_cvtpd_ps (x.low) }, { _mm256_cvtpd_ps (x.high) });
    }

    TESK_AVX friend EightDoubles operator+ (EightDoubles a, EightDoubles b) noexcept
    {
        return { _mm256_add_pd (a.low, b.low), _mm256_add_pd (a.high, b.high) };
    }
    TESK_AVX friend EightDoubles operator- (EightDoubles a, EightDoubles b) noexcept
    {
        return { _mm256_sub_pd (a.low, b.low), _mm256_sub_pd (a.high, b.high) };
    }
    TESK_AVX friend EightDoubles operator* (EightDoubles a, EightDoubles b) noexcept
    {
        return { _mm256_mul_pd (a.low, b.low), _mm256_mul_pd (a.high, b.high) };
    }
    TESK_AVX friend EightDoubles operator/ (EightDoubles a, EightDoubles b) noexcept
    {
        return { _mm256_div_pd (a.low, b.low), _mm256_div_pd (a.high, b.high) };
    }

    TESK_AVX static __m256d selectNotLess (__m256d a, __m256d b, __m256d ifNotLess, __m256d otherwise) noexcept
    {
        // The blend takes its second argument where the mask is set, hence otherwise comes first.
        // The ordered, quiet compare is false for NaN, so such a lane gets otherwise, as in the
        // scalar code.
        return _mm256_blendv_pd (otherwise, ifNotLess, _mm256_cmp_pd (a, b, _CMP_GE_OQ));
    }
    TESK_AVX static EightDoubles selectNotLess (EightDoubles a, EightDoubles b, EightDoubles ifNotLess,
                                                EightDoubles otherwise) noexcept
    {
        return { selectNotLess (a.low, b.low, ifNotLess.low, otherwise.low),
                 selectNotLess (a.high, b.high, ifNotLess.high, otherwise.high) };
    }

    // The SSE2 bit forms on each half.
    template <__m128d (*form) (__m128d) noexcept>
    TESK_AVX static __m256d onHalves (__m256d x) noexcept
    {
        // The cast just views the lower half. FourDoubles has two overloads of each bit form, and
        // the type of the template parameter selects the one on __m128d.
        const auto low = form (_mm256_castpd256_pd128 (x));
        // Widening low by a cast leaves the upper half undefined, and the insert then overwrites
        // exactly that half, so no undefined lane gets out.
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (low), form (_mm256_extractf128_pd (x, 1)), 1);
    }
    TESK_AVX static EightDoubles exponentOf (EightDoubles x) noexcept
    {
        return { onHalves<FourDoubles::exponentOf> (x.low), onHalves<FourDoubles::exponentOf> (x.high) };
    }
    TESK_AVX static EightDoubles mantissaOf (EightDoubles x) noexcept
    {
        return { onHalves<FourDoubles::mantissaOf> (x.low), onHalves<FourDoubles::mantissaOf> (x.high) };
    }
    TESK_AVX static EightDoubles powerOfTwo (EightDoubles k) noexcept
    {
        return { onHalves<FourDoubles::powerOfTwo> (k.low), onHalves<FourDoubles::powerOfTwo> (k.high) };
    }
};

// Stays inside the guard because EightDoubles exists only there.
template <>
struct DoubleLanesOf<EightLanes>
{
    using type = EightDoubles;
};
#endif
