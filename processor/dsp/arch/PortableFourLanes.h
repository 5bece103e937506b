/*
 * Does four-lane float work in plain C++, one lane at a time, behind the interface the SSE2 and
 * NEON types share, so a kernel compiles unchanged against whichever one Lanes.h includes. Values
 * enter through the loads or fill, pass by value through operations that return new lanes, and
 * leave through the stores. Arithmetic and one-input operations go through map, while clamp and
 * the selects, which take more inputs, loop for themselves. No state outlives a call.
 */
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>

// Four floats as a plain array, for machines without a vector type of ours: the compiler may
// vectorise it on its own. Each operation is written as the scalar code it replaces, so its lanes
// give what the SIMD types give (within roundToInteger's range).
struct FourLanes
{
    static constexpr size_t width = 4;
    float v[4];

    static FourLanes load (const float* source) noexcept
    {
        FourLanes lanes;
        std::memcpy (lanes.v, source, sizeof lanes.v);
        return lanes;
    }
    static FourLanes fill (float value) noexcept { return { { value, value, value, value } }; }
    void store (float* target) const noexcept { std::memcpy (target, v, sizeof v); }

    // Calls operation once per lane. One-input operations pass the same lanes twice and ignore the
    // second argument.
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

    // NaN fails both comparisons and passes through. low must not exceed high for the result to
    // lie between them.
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

    // Through an integer, as SIMD rounds: -0.3 gives +0, not nearbyint's -0.
    static FourLanes roundToInteger (FourLanes value) noexcept
    {
        return map (value, value, [] (float x, float) { return static_cast<float> (nearestInteger (x)); });
    }
    // Rounds k first, then scales 1 by that power: -3 gives 0.125. The SIMD types build the
    // exponent field directly, so results agree only for k from -126 to 127.
    static FourLanes powerOfTwo (FourLanes k) noexcept
    {
        return map (k, k, [] (float x, float) { return std::ldexp (1.0f, nearestInteger (x)); });
    }
    // nearbyint follows the current rounding mode, by default ties to even: 2.5 gives 2, 3.5 gives
    // 4. x must fit an int, since converting NaN or a larger value is undefined.
    static int nearestInteger (float x) noexcept { return static_cast<int> (std::nearbyint (x)); }
    // For a positive normal x = 2^e m with m in [1, 2): e, and m, by the exponent field's bits.
    static FourLanes exponentOf (FourLanes x) noexcept
    {
        return map (x, x,
                    [] (float v, float)
                    {
                        unsigned int bits = 0;
                        std::memcpy (&bits, &v, sizeof bits);
                        // The mask drops the sign bit. For 10 = 2^3 * 1.25 the field holds 130,
                        // giving 3.
                        return static_cast<float> (static_cast<int> ((bits >> 23) & 0xffu) - 127);
                    });
    }
    static FourLanes mantissaOf (FourLanes x) noexcept
    {
        return map (x, x,
                    [] (float v, float)
                    {
                        unsigned int bits = 0;
                        std::memcpy (&bits, &v, sizeof bits);
                        // Keeps the 23 fraction bits and sets a positive sign and the exponent of
                        // 1, so 10 becomes 1.25.
                        bits = (bits & 0x007fffffu) | 0x3f800000u;
                        std::memcpy (&v, &bits, sizeof v);
                        return v;
                    });
    }

    // Argument order matters: a NaN in either operand fails the comparison and gives a, as do
    // equal values, including zeros of opposite sign.
    static FourLanes max (FourLanes a, FourLanes b) noexcept
    {
        return map (a, b, [] (float x, float y) { return (x < y) ? y : x; });
    }

    // Values exactly at the limit become 0 too, and so does NaN, which fails both comparisons.
    static FourLanes snapToZero (FourLanes value, float limit) noexcept
    {
        return map (value, value, [limit] (float x, float) { return (x < -limit || x > limit) ? x : 0.0f; });
    }

    // -0 counts as zero, while NaN differs from 0 and gives false.
    static bool allZero (FourLanes value) noexcept
    {
        for (const auto lane : value.v)
            if (lane != 0.0f)
                return false;
        return true;
    }

    // Equal lanes and lanes with NaN take otherwise.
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
    static FourLanes lowPairs (FourLanes a, FourLanes b) noexcept { return { { a.v[0], a.v[1], b.v[0], b.v[1] } }; }
    // The upper lanes repeat the pair; runOnePoleOverFrames uses only the lower two.
    static FourLanes highPair (FourLanes a) noexcept { return { { a.v[2], a.v[3], a.v[2], a.v[3] } }; }

    // Two frames of two channels, stride floats apart: lanes 0-1 and lanes 2-3.
    static FourLanes loadFrames (const float* first, int stride) noexcept { return loadPairs (first, first + stride); }
    // With stride 6 this writes first[0], first[1], first[6] and first[7], leaving the floats
    // between untouched.
    void storeFrames (float* first, int stride) const noexcept { storePairs (first, first + stride); }
};
