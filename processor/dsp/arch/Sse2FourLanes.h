#pragma once

#include <emmintrin.h>

#include <cstddef>

// Four floats worked on at once with SSE2, x86-64's baseline. Every operation is the lane-wise
// IEEE operation of the scalar code it replaces (no reassociation, no fused multiply-add, the
// scalar comparisons' behaviour for NaN), so a kernel written with it gives each lane bit for
// bit what the scalar code gives.
struct FourLanes
{
    static constexpr size_t width = 4;
    __m128 v;

    static FourLanes load (const float* source) noexcept { return { _mm_loadu_ps (source) }; }
    static FourLanes fill (float value) noexcept { return { _mm_set1_ps (value) }; }
    void store (float* target) const noexcept { _mm_storeu_ps (target, v); }

    friend FourLanes operator+ (FourLanes a, FourLanes b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend FourLanes operator- (FourLanes a, FourLanes b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend FourLanes operator* (FourLanes a, FourLanes b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend FourLanes operator/ (FourLanes a, FourLanes b) noexcept { return { _mm_div_ps (a.v, b.v) }; }

    // value < low ? low : (value > high ? high : value), NaN passing through as in that code.
    static FourLanes clamp (FourLanes value, FourLanes low, FourLanes high) noexcept
    {
        return { _mm_max_ps (low.v, _mm_min_ps (high.v, value.v)) };
    }

    static FourLanes abs (FourLanes value) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), value.v) }; }

    static FourLanes sqrt (FourLanes value) noexcept { return { _mm_sqrt_ps (value.v) }; }

    // The nearest integer, ties to even, for |value| below 2^31.
    static FourLanes roundToInteger (FourLanes value) noexcept
    {
        return { _mm_cvtepi32_ps (_mm_cvtps_epi32 (value.v)) };
    }
    // 2^k for integers k from -126 to 127, built in the exponent field.
    static FourLanes powerOfTwo (FourLanes k) noexcept
    {
        return { _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (_mm_cvtps_epi32 (k.v), _mm_set1_epi32 (127)), 23)) };
    }
    // For a positive normal x = 2^e m with m in [1, 2): e, and m (OneLane's exponentBits).
    static FourLanes exponentOf (FourLanes x) noexcept
    {
        const auto field = _mm_srli_epi32 (_mm_castps_si128 (x.v), 23);
        return { _mm_cvtepi32_ps (_mm_sub_epi32 (_mm_and_si128 (field, _mm_set1_epi32 (0xff)), _mm_set1_epi32 (127))) };
    }
    static FourLanes mantissaOf (FourLanes x) noexcept
    {
        const auto bits = _mm_and_si128 (_mm_castps_si128 (x.v), _mm_set1_epi32 (0x007fffff));
        return { _mm_castsi128_ps (_mm_or_si128 (bits, _mm_set1_epi32 (0x3f800000))) };
    }

    // std::max (a, b): (a < b) ? b : a.
    static FourLanes max (FourLanes a, FourLanes b) noexcept { return { _mm_max_ps (b.v, a.v) }; }

    // Lanes with !(x < -limit || x > limit), NaN among them, become 0.
    static FourLanes snapToZero (FourLanes value, float limit) noexcept
    {
        const auto outside =
            _mm_or_ps (_mm_cmplt_ps (value.v, _mm_set1_ps (-limit)), _mm_cmpgt_ps (value.v, _mm_set1_ps (limit)));
        return { _mm_and_ps (value.v, outside) };
    }

    // True when every lane compares equal to 0 (either sign); false for NaN.
    static bool allZero (FourLanes value) noexcept
    {
        return _mm_movemask_ps (_mm_cmpneq_ps (value.v, _mm_setzero_ps())) == 0;
    }

    // a > b ? ifGreater : otherwise, lane by lane.
    static FourLanes selectGreater (FourLanes a, FourLanes b, FourLanes ifGreater, FourLanes otherwise) noexcept
    {
        const auto greater = _mm_cmpgt_ps (a.v, b.v);
        return { _mm_or_ps (_mm_and_ps (greater, ifGreater.v), _mm_andnot_ps (greater, otherwise.v)) };
    }

    // a == b ? ifEqual : otherwise, lane by lane.
    static FourLanes selectEqual (FourLanes a, FourLanes b, FourLanes ifEqual, FourLanes otherwise) noexcept
    {
        const auto equal = _mm_cmpeq_ps (a.v, b.v);
        return { _mm_or_ps (_mm_and_ps (equal, ifEqual.v), _mm_andnot_ps (equal, otherwise.v)) };
    }

    // Two pairs of neighbouring floats: lanes 0 and 1 from low, lanes 2 and 3 from high.
    static FourLanes loadPairs (const float* low, const float* high) noexcept
    {
        const auto lowPair = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (low)));
        return { _mm_loadh_pi (lowPair, reinterpret_cast<const __m64*> (high)) };
    }
    void storePairs (float* low, float* high) const noexcept
    {
        _mm_storel_pi (reinterpret_cast<__m64*> (low), v);
        _mm_storeh_pi (reinterpret_cast<__m64*> (high), v);
    }

    // Lanes 0 and 1 of a, then lanes 0 and 1 of b.
    static FourLanes lowPairs (FourLanes a, FourLanes b) noexcept { return { _mm_movelh_ps (a.v, b.v) }; }
    // Lanes 2 and 3 moved down to 0 and 1.
    static FourLanes highPair (FourLanes a) noexcept { return { _mm_movehl_ps (a.v, a.v) }; }

    // Two frames of two channels, stride floats apart: lanes 0-1 and lanes 2-3.
    static FourLanes loadFrames (const float* first, int stride) noexcept { return loadPairs (first, first + stride); }
    void storeFrames (float* first, int stride) const noexcept { storePairs (first, first + stride); }
};
