#pragma once

// Included by Lanes.h, after FourLanes and its runOnePoleOverFrames.

#include "processor/dsp/arch/Sse2FourLanes.h"

#include <immintrin.h>

// Eight floats at once on processors with AVX: the same lane-wise IEEE operations as FourLanes,
// twice as wide. Everything here is compiled for AVX whatever the build's baseline, so it only
// runs from KernelSet.h's eight-lane entry, where the processor has AVX. The operations are not
// forced inline: a lane kernel (TESK_LANES_KERNEL) instantiated with them is compiled for the
// baseline first, and only inlines them once it sits in its AVX caller.
#define TESK_AVX __attribute__ ((target ("avx"))) inline

struct EightLanes
{
    static constexpr size_t width = 8;
    __m256 v;

    // Four frames of two channels: lanes 0-1 from the first pair, 2-3 from the second...
    TESK_AVX static EightLanes loadFrames (const float* first, int stride) noexcept
    {
        const auto low = FourLanes::loadPairs (first, first + stride);
        const auto high = FourLanes::loadPairs (first + 2 * stride, first + 3 * stride);
        return { _mm256_insertf128_ps (_mm256_castps128_ps256 (low.v), high.v, 1) };
    }
    TESK_AVX void storeFrames (float* first, int stride) const noexcept
    {
        lowHalf().storePairs (first, first + stride);
        highHalf().storePairs (first + 2 * stride, first + 3 * stride);
    }

    TESK_AVX static EightLanes load (const float* source) noexcept { return { _mm256_loadu_ps (source) }; }
    TESK_AVX void store (float* target) const noexcept { _mm256_storeu_ps (target, v); }

    TESK_AVX static EightLanes fill (float value) noexcept { return { _mm256_set1_ps (value) }; }
    TESK_AVX static EightLanes join (FourLanes low, FourLanes high) noexcept
    {
        return { _mm256_insertf128_ps (_mm256_castps128_ps256 (low.v), high.v, 1) };
    }
    TESK_AVX FourLanes lowHalf() const noexcept { return { _mm256_castps256_ps128 (v) }; }
    TESK_AVX FourLanes highHalf() const noexcept { return { _mm256_extractf128_ps (v, 1) }; }

    TESK_AVX friend EightLanes operator+ (EightLanes a, EightLanes b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
    TESK_AVX friend EightLanes operator- (EightLanes a, EightLanes b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
    TESK_AVX friend EightLanes operator* (EightLanes a, EightLanes b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
    TESK_AVX friend EightLanes operator/ (EightLanes a, EightLanes b) noexcept { return { _mm256_div_ps (a.v, b.v) }; }

    // value < low ? low : (value > high ? high : value), NaN passing through.
    TESK_AVX static EightLanes clamp (EightLanes value, EightLanes low, EightLanes high) noexcept
    {
        return { _mm256_max_ps (low.v, _mm256_min_ps (high.v, value.v)) };
    }
    TESK_AVX static EightLanes abs (EightLanes value) noexcept
    {
        return { _mm256_andnot_ps (_mm256_set1_ps (-0.0f), value.v) };
    }
    TESK_AVX static EightLanes sqrt (EightLanes value) noexcept { return { _mm256_sqrt_ps (value.v) }; }
    TESK_AVX static EightLanes roundToInteger (EightLanes value) noexcept
    {
        return { _mm256_cvtepi32_ps (_mm256_cvtps_epi32 (value.v)) };
    }
    // AVX has no eight-lane integer arithmetic, so the exponents are built four at a time.
    TESK_AVX static EightLanes powerOfTwo (EightLanes k) noexcept
    {
        return join (FourLanes::powerOfTwo (k.lowHalf()), FourLanes::powerOfTwo (k.highHalf()));
    }
    TESK_AVX static EightLanes exponentOf (EightLanes x) noexcept
    {
        return join (FourLanes::exponentOf (x.lowHalf()), FourLanes::exponentOf (x.highHalf()));
    }
    TESK_AVX static EightLanes mantissaOf (EightLanes x) noexcept
    {
        const auto fraction = _mm256_and_ps (x.v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x007fffff)));
        return { _mm256_or_ps (fraction, _mm256_set1_ps (1.0f)) };
    }
    TESK_AVX static bool allZero (EightLanes value) noexcept
    {
        return _mm256_movemask_ps (_mm256_cmp_ps (value.v, _mm256_setzero_ps(), _CMP_NEQ_UQ)) == 0;
    }
    // std::max (a, b): (a < b) ? b : a.
    TESK_AVX static EightLanes max (EightLanes a, EightLanes b) noexcept { return { _mm256_max_ps (b.v, a.v) }; }

    // a > b ? ifGreater : otherwise, lane by lane.
    TESK_AVX static EightLanes selectGreater (EightLanes a, EightLanes b, EightLanes ifGreater,
                                              EightLanes otherwise) noexcept
    {
        const auto greater = _mm256_cmp_ps (a.v, b.v, _CMP_GT_OQ);
        return { _mm256_or_ps (_mm256_and_ps (greater, ifGreater.v), _mm256_andnot_ps (greater, otherwise.v)) };
    }
};

// The one-pole of runOnePoleOverFrames (Lanes.h) through four frames, two at a time.
TESK_AVX EightLanes runOnePoleOverFrames (FourLanes keep, FourLanes& state, EightLanes input) noexcept
{
    const auto low = runOnePoleOverFrames (keep, state, input.lowHalf());
    const auto high = runOnePoleOverFrames (keep, state, input.highHalf());
    return EightLanes::join (low, high);
}
