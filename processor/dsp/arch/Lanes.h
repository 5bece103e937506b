#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>

// The build's lane types, chosen at build time: FourLanes is SSE2 on x86-64, NEON on arm64, and
// elsewhere a plain array. TESK_PORTABLE_LANES builds the plain array everywhere, so that the code
// other machines run is compiled and tested here. On x86-64 EightLanes (AVX) is there too, for
// the kernels that KernelSet.h runs where the processor has it.
#if defined(__aarch64__) && ! defined(TESK_PORTABLE_LANES)
#include "processor/dsp/arch/NeonFourLanes.h"
#define TESK_FOUR_LANES_SSE 0
#define TESK_FOUR_LANES_NEON 1
#elif (defined(__SSE2__) || defined(_M_X64)) && ! defined(TESK_PORTABLE_LANES)
#include "processor/dsp/arch/Sse2FourLanes.h"
#define TESK_FOUR_LANES_SSE 1
#define TESK_FOUR_LANES_NEON 0
#else
#include "processor/dsp/arch/PortableFourLanes.h"
#define TESK_FOUR_LANES_SSE 0
#define TESK_FOUR_LANES_NEON 0
#endif

// A kernel written once for any lane type. It is always inlined, so it is compiled with its
// caller's instruction set: the eight-lane entry of KernelSet.h, built for AVX, can hand it
// EightLanes.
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

// Steps a one-pole y = keep * y + x frame after frame through a register of two frames of two
// channels (lanes 0-1 the first frame, 2-3 the second). state carries the two channels in lanes
// 0-1 and ends at the second frame; the result holds both frames' outputs.
inline FourLanes runOnePoleOverFrames (FourLanes keep, FourLanes& state, FourLanes input) noexcept
{
    const auto first = keep * state + input;
    state = keep * first + FourLanes::highPair (input);
    return FourLanes::lowPairs (first, state);
}

#if TESK_FOUR_LANES_SSE && (defined(__GNUC__) || defined(__clang__))
#include "processor/dsp/arch/AvxEightLanes.h"
#define TESK_EIGHT_LANES 1
#else
#define TESK_EIGHT_LANES 0
#endif

#include "processor/dsp/arch/DoubleLanes.h"
