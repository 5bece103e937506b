#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>

// TESK_PORTABLE_LANES builds the plain path on x86-64 too, so that the code every other machine
// runs is compiled and tested here.
#if (defined(__SSE2__) || defined(_M_X64)) && ! defined(TESK_PORTABLE_LANES)
#include <emmintrin.h>
#define TESK_FOUR_LANES_SSE 1
#else
#define TESK_FOUR_LANES_SSE 0
#endif

// A kernel written once for any lane type. It is always inlined, so it is compiled with its
// caller's instruction set: a caller built for AVX can hand it EightLanes.
#if defined(__GNUC__) || defined(__clang__)
#define TESK_LANES_KERNEL __attribute__ ((always_inline)) inline
#else
#define TESK_LANES_KERNEL inline
#endif

// One float behind the lane types' interface: a kernel written for lanes, instantiated with
// this, is its own plain scalar reference.
struct OneLane
{
    static constexpr size_t width = 1;
    float v;

    static OneLane load (const float* source) noexcept { return { *source }; }
    static OneLane fill (float value) noexcept { return { value }; }
    void store (float* target) const noexcept { *target = v; }

    friend OneLane operator+ (OneLane a, OneLane b) noexcept { return { a.v + b.v }; }
    friend OneLane operator- (OneLane a, OneLane b) noexcept { return { a.v - b.v }; }
    friend OneLane operator* (OneLane a, OneLane b) noexcept { return { a.v * b.v }; }
    friend OneLane operator/ (OneLane a, OneLane b) noexcept { return { a.v / b.v }; }

    static OneLane clamp (OneLane value, OneLane low, OneLane high) noexcept
    {
        return { value.v < low.v ? low.v : (value.v > high.v ? high.v : value.v) };
    }
    static OneLane abs (OneLane value) noexcept { return { std::fabs (value.v) }; }
    // The nearest integer, ties to even, for |value| below 2^22: added to 1.5 * 2^23, the sum keeps
    // no fraction.
    static OneLane roundToInteger (OneLane value) noexcept { return { (value.v + 0x1.8p23f) - 0x1.8p23f }; }
    // 2^k for integers k from -126 to 127, built in the exponent field.
    static OneLane powerOfTwo (OneLane k) noexcept
    {
        const auto bits = static_cast<unsigned int> (static_cast<int> (k.v) + 127) << 23;
        float power = 0.0f;
        std::memcpy (&power, &bits, sizeof power);
        return { power };
    }
    static OneLane max (OneLane a, OneLane b) noexcept { return { (a.v < b.v) ? b.v : a.v }; }
    static OneLane selectGreater (OneLane a, OneLane b, OneLane ifGreater, OneLane otherwise) noexcept
    {
        return a.v > b.v ? ifGreater : otherwise;
    }
    static OneLane exponentOf (OneLane x) noexcept { return { static_cast<float> (exponentBits (x.v)) }; }
    static OneLane mantissaOf (OneLane x) noexcept { return { mantissaBits (x.v) }; }

    // For x = 2^e m with m in [1, 2) (positive and normal): e from the exponent field, and m, the
    // exponent field replaced by that of 1. Exact bit operations; any other x gives garbage, no trap.
    static int exponentBits (float x) noexcept
    {
        unsigned int bits = 0;
        std::memcpy (&bits, &x, sizeof bits);
        return static_cast<int> ((bits >> 23) & 0xffu) - 127;
    }
    static float mantissaBits (float x) noexcept
    {
        unsigned int bits = 0;
        std::memcpy (&bits, &x, sizeof bits);
        bits = (bits & 0x007fffffu) | 0x3f800000u;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    }
};

// Four floats worked on at once. Every operation is the lane-wise IEEE operation of the scalar
// code it replaces (no reassociation, no fused multiply-add, the scalar comparisons' behaviour
// for NaN), so a kernel written with it gives each lane bit for bit what the scalar code gives.
// SSE2 on x86-64; elsewhere a plain array that the compiler may vectorise on its own.
struct FourLanes
{
    static constexpr size_t width = 4;
#if TESK_FOUR_LANES_SSE
    __m128 v;

    static FourLanes load (const float* source) noexcept
    {
        return { _mm_loadu_ps (source) };
    }
    static FourLanes fill (float value) noexcept
    {
        return { _mm_set1_ps (value) };
    }
    void store (float* target) const noexcept
    {
        _mm_storeu_ps (target, v);
    }

    friend FourLanes operator+ (FourLanes a, FourLanes b) noexcept
    {
        return { _mm_add_ps (a.v, b.v) };
    }
    friend FourLanes operator- (FourLanes a, FourLanes b) noexcept
    {
        return { _mm_sub_ps (a.v, b.v) };
    }
    friend FourLanes operator* (FourLanes a, FourLanes b) noexcept
    {
        return { _mm_mul_ps (a.v, b.v) };
    }
    friend FourLanes operator/ (FourLanes a, FourLanes b) noexcept
    {
        return { _mm_div_ps (a.v, b.v) };
    }

    // value < low ? low : (value > high ? high : value), NaN passing through as in that code.
    static FourLanes clamp (FourLanes value, FourLanes low, FourLanes high) noexcept
    {
        return { _mm_max_ps (low.v, _mm_min_ps (high.v, value.v)) };
    }

    static FourLanes abs (FourLanes value) noexcept
    {
        return { _mm_andnot_ps (_mm_set1_ps (-0.0f), value.v) };
    }

    static FourLanes sqrt (FourLanes value) noexcept
    {
        return { _mm_sqrt_ps (value.v) };
    }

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
    static FourLanes max (FourLanes a, FourLanes b) noexcept
    {
        return { _mm_max_ps (b.v, a.v) };
    }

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
    static FourLanes lowPairs (FourLanes a, FourLanes b) noexcept
    {
        return { _mm_movelh_ps (a.v, b.v) };
    }
    // Lanes 2 and 3 moved down to 0 and 1.
    static FourLanes highPair (FourLanes a) noexcept
    {
        return { _mm_movehl_ps (a.v, a.v) };
    }
#else
    float v[4];

    static FourLanes load (const float* source) noexcept
    {
        FourLanes lanes;
        std::memcpy (lanes.v, source, sizeof lanes.v);
        return lanes;
    }
    static FourLanes fill (float value) noexcept
    {
        return { { value, value, value, value } };
    }
    void store (float* target) const noexcept
    {
        std::memcpy (target, v, sizeof v);
    }

    template <typename Operation>
    static FourLanes map (FourLanes a, FourLanes b, Operation operation) noexcept
    {
        FourLanes result;
        for (int lane = 0; lane < 4; ++lane)
            result.v[lane] = operation (a.v[lane], b.v[lane]);
        return result;
    }

    friend FourLanes operator+ (FourLanes a, FourLanes b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x + y; });
    }
    friend FourLanes operator- (FourLanes a, FourLanes b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x - y; });
    }
    friend FourLanes operator* (FourLanes a, FourLanes b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x * y; });
    }
    friend FourLanes operator/ (FourLanes a, FourLanes b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x / y; });
    }

    static FourLanes clamp (FourLanes value, FourLanes low, FourLanes high) noexcept
    {
        FourLanes result;
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto x = value.v[lane];
            result.v[lane] = x < low.v[lane] ? low.v[lane] : (x > high.v[lane] ? high.v[lane] : x);
        }
        return result;
    }

    static FourLanes abs (FourLanes value) noexcept
    {
        return map (value, value, [] (float x, float) { return std::fabs (x); });
    }

    static FourLanes sqrt (FourLanes value) noexcept
    {
        return map (value, value, [] (float x, float) { return std::sqrt (x); });
    }

    static FourLanes roundToInteger (FourLanes value) noexcept
    {
        return map (value, value, [] (float x, float) { return std::nearbyint (x); });
    }
    static FourLanes powerOfTwo (FourLanes k) noexcept
    {
        return map (k, k, [] (float x, float) { return std::ldexp (1.0f, static_cast<int> (x)); });
    }
    static FourLanes exponentOf (FourLanes x) noexcept
    {
        return map (x, x, [] (float v, float) { return OneLane::exponentOf ({ v }).v; });
    }
    static FourLanes mantissaOf (FourLanes x) noexcept
    {
        return map (x, x, [] (float v, float) { return OneLane::mantissaOf ({ v }).v; });
    }

    static FourLanes max (FourLanes a, FourLanes b) noexcept
    {
        return map (a, b, [] (float x, float y) { return (x < y) ? y : x; });
    }

    static FourLanes snapToZero (FourLanes value, float limit) noexcept
    {
        return map (value, value, [limit] (float x, float) { return (x < -limit || x > limit) ? x : 0.0f; });
    }

    static bool allZero (FourLanes value) noexcept
    {
        for (const auto lane : value.v)
            if (lane != 0.0f)
                return false;
        return true;
    }

    static FourLanes selectGreater (FourLanes a, FourLanes b, FourLanes ifGreater, FourLanes otherwise) noexcept
    {
        FourLanes result;
        for (int lane = 0; lane < 4; ++lane)
            result.v[lane] = a.v[lane] > b.v[lane] ? ifGreater.v[lane] : otherwise.v[lane];
        return result;
    }

    static FourLanes selectEqual (FourLanes a, FourLanes b, FourLanes ifEqual, FourLanes otherwise) noexcept
    {
        FourLanes result;
        for (int lane = 0; lane < 4; ++lane)
            result.v[lane] = a.v[lane] == b.v[lane] ? ifEqual.v[lane] : otherwise.v[lane];
        return result;
    }

    static FourLanes loadPairs (const float* low, const float* high) noexcept
    {
        return { { low[0], low[1], high[0], high[1] } };
    }
    void storePairs (float* low, float* high) const noexcept
    {
        low[0] = v[0];
        low[1] = v[1];
        high[0] = v[2];
        high[1] = v[3];
    }
    static FourLanes lowPairs (FourLanes a, FourLanes b) noexcept
    {
        return { { a.v[0], a.v[1], b.v[0], b.v[1] } };
    }
    static FourLanes highPair (FourLanes a) noexcept
    {
        return { { a.v[2], a.v[3], a.v[2], a.v[3] } };
    }
#endif

    // Two frames of two channels, stride floats apart: lanes 0-1 and lanes 2-3.
    static FourLanes loadFrames (const float* first, int stride) noexcept
    {
        return loadPairs (first, first + stride);
    }
    void storeFrames (float* first, int stride) const noexcept
    {
        storePairs (first, first + stride);
    }
};

// Steps a one-pole y = keep * y + x frame after frame through a register of two frames of two
// channels (lanes 0-1 the first frame, 2-3 the second). state carries the two channels in lanes
// 0-1 and ends at the second frame; the result holds both frames' outputs.
inline FourLanes runOnePoleOverFrames (FourLanes keep, FourLanes& state, FourLanes input) noexcept
{
    const auto first = keep * state + input;
    state = keep * first + FourLanes::highPair (input);
    return FourLanes::lowPairs (first, state);
}
