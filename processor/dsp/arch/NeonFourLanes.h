#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

// Four floats worked on at once with NEON (AdvSIMD), arm64's baseline, giving every lane the bits
// that SSE2's FourLanes gives on x86-64. NEON's own min and max propagate NaN and order signed
// zeros, and its float-to-integer conversion saturates, where SSE2 does neither: so the
// comparisons are written out as SSE2 defines them, as compares and selects.
struct FourLanes
{
    static constexpr size_t width = 4;
    float32x4_t v;

    static FourLanes load (const float* source) noexcept { return { vld1q_f32 (source) }; }
    static FourLanes fill (float value) noexcept { return { vdupq_n_f32 (value) }; }
    void store (float* target) const noexcept { vst1q_f32 (target, v); }

    friend FourLanes operator+ (FourLanes a, FourLanes b) noexcept { return { vaddq_f32 (a.v, b.v) }; }
    friend FourLanes operator- (FourLanes a, FourLanes b) noexcept { return { vsubq_f32 (a.v, b.v) }; }
    friend FourLanes operator* (FourLanes a, FourLanes b) noexcept { return { vmulq_f32 (a.v, b.v) }; }
    friend FourLanes operator/ (FourLanes a, FourLanes b) noexcept { return { vdivq_f32 (a.v, b.v) }; }

    // value < low ? low : (value > high ? high : value), NaN passing through: SSE2's
    // max (low, min (high, value)), each of which gives its second operand unless the first wins.
    static FourLanes clamp (FourLanes value, FourLanes low, FourLanes high) noexcept
    {
        const auto below = vbslq_f32 (vcltq_f32 (high.v, value.v), high.v, value.v);
        return { vbslq_f32 (vcgtq_f32 (low.v, below), low.v, below) };
    }

    static FourLanes abs (FourLanes value) noexcept { return { vabsq_f32 (value.v) }; }

    static FourLanes sqrt (FourLanes value) noexcept { return { vsqrtq_f32 (value.v) }; }

    // SSE2's conversion: the nearest integer, ties to even; NaN and anything from 2^31 in size
    // give the integer 0x80000000, where NEON's would saturate.
    static int32x4_t toNearestInteger (float32x4_t value) noexcept
    {
        const auto inRange = vcltq_f32 (vabsq_f32 (value), vdupq_n_f32 (2147483648.0f));
        return vbslq_s32 (inRange, vcvtnq_s32_f32 (value), vdupq_n_s32 (INT32_MIN));
    }

    // The nearest integer, ties to even, for |value| below 2^31.
    static FourLanes roundToInteger (FourLanes value) noexcept
    {
        return { vcvtq_f32_s32 (toNearestInteger (value.v)) };
    }
    // 2^k for integers k from -126 to 127, built in the exponent field.
    static FourLanes powerOfTwo (FourLanes k) noexcept
    {
        return { vreinterpretq_f32_s32 (vshlq_n_s32 (vaddq_s32 (toNearestInteger (k.v), vdupq_n_s32 (127)), 23)) };
    }
    // For a positive normal x = 2^e m with m in [1, 2): e, and m (OneLane's exponentBits).
    static FourLanes exponentOf (FourLanes x) noexcept
    {
        const auto field = vshrq_n_u32 (vreinterpretq_u32_f32 (x.v), 23);
        const auto biased = vreinterpretq_s32_u32 (vandq_u32 (field, vdupq_n_u32 (0xff)));
        return { vcvtq_f32_s32 (vsubq_s32 (biased, vdupq_n_s32 (127))) };
    }
    static FourLanes mantissaOf (FourLanes x) noexcept
    {
        const auto bits = vandq_u32 (vreinterpretq_u32_f32 (x.v), vdupq_n_u32 (0x007fffff));
        return { vreinterpretq_f32_u32 (vorrq_u32 (bits, vdupq_n_u32 (0x3f800000))) };
    }

    // std::max (a, b): (a < b) ? b : a.
    static FourLanes max (FourLanes a, FourLanes b) noexcept { return { vbslq_f32 (vcltq_f32 (a.v, b.v), b.v, a.v) }; }

    // Lanes with !(x < -limit || x > limit), NaN among them, become 0.
    static FourLanes snapToZero (FourLanes value, float limit) noexcept
    {
        const auto outside =
            vorrq_u32 (vcltq_f32 (value.v, vdupq_n_f32 (-limit)), vcgtq_f32 (value.v, vdupq_n_f32 (limit)));
        return { vreinterpretq_f32_u32 (vandq_u32 (vreinterpretq_u32_f32 (value.v), outside)) };
    }

    // True when every lane compares equal to 0 (either sign); false for NaN.
    static bool allZero (FourLanes value) noexcept { return vminvq_u32 (vceqq_f32 (value.v, vdupq_n_f32 (0.0f))) != 0; }

    // a > b ? ifGreater : otherwise, lane by lane.
    static FourLanes selectGreater (FourLanes a, FourLanes b, FourLanes ifGreater, FourLanes otherwise) noexcept
    {
        return { vbslq_f32 (vcgtq_f32 (a.v, b.v), ifGreater.v, otherwise.v) };
    }

    // a == b ? ifEqual : otherwise, lane by lane.
    static FourLanes selectEqual (FourLanes a, FourLanes b, FourLanes ifEqual, FourLanes otherwise) noexcept
    {
        return { vbslq_f32 (vceqq_f32 (a.v, b.v), ifEqual.v, otherwise.v) };
    }

    // Two pairs of neighbouring floats: lanes 0 and 1 from low, lanes 2 and 3 from high.
    static FourLanes loadPairs (const float* low, const float* high) noexcept
    {
        return { vcombine_f32 (vld1_f32 (low), vld1_f32 (high)) };
    }
    void storePairs (float* low, float* high) const noexcept
    {
        vst1_f32 (low, vget_low_f32 (v));
        vst1_f32 (high, vget_high_f32 (v));
    }

    // Lanes 0 and 1 of a, then lanes 0 and 1 of b.
    static FourLanes lowPairs (FourLanes a, FourLanes b) noexcept
    {
        return { vcombine_f32 (vget_low_f32 (a.v), vget_low_f32 (b.v)) };
    }
    // Lanes 2 and 3 moved down to 0 and 1.
    static FourLanes highPair (FourLanes a) noexcept
    {
        return { vcombine_f32 (vget_high_f32 (a.v), vget_high_f32 (a.v)) };
    }

    // Two frames of two channels, stride floats apart: lanes 0-1 and lanes 2-3.
    static FourLanes loadFrames (const float* first, int stride) noexcept { return loadPairs (first, first + stride); }
    void storeFrames (float* first, int stride) const noexcept { storePairs (first, first + stride); }
};
