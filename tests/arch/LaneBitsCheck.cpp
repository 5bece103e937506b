// The build's FourLanes against plain scalar code, operation by operation, over the floats where
// instruction sets differ: NaN, infinities, signed zeros, denormals, ties for rounding and the
// ends of the integer range. Plain C++ with no framework, so that it runs wherever the build's
// lane type does (under an emulator, for another machine's build). Exits 1 on any difference.

#include "processor/dsp/arch/Lanes.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Limits = std::numeric_limits<float>;

const std::vector<float>& specialValues()
{
    static const std::vector<float> values {
        0.0f,
        -0.0f,
        1.0f,
        -1.0f,
        0.5f,
        -0.5f,
        1.5f,
        2.5f,
        -2.5f,
        3.5f,
        -3.5f,
        0.49999997f,
        8388607.5f,
        1.0e-8f,
        -1.0e-8f,
        0.1f,
        -0.3f,
        3.14159265f,
        -17.5f,
        88.0f,
        126.6f,
        -126.4f,
        Limits::min(),
        -Limits::min(),
        Limits::denorm_min(),
        -Limits::denorm_min(),
        1.0e-40f,
        -1.0e-40f,
        Limits::max(),
        -Limits::max(),
        Limits::infinity(),
        -Limits::infinity(),
        Limits::quiet_NaN(),
        -Limits::quiet_NaN(),
        2147483520.0f,
        2147483648.0f,
        -2147483648.0f,
        -2147483904.0f,
        1.0e10f,
        -1.0e10f,
    };
    return values;
}

uint32_t bitsOf (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

struct Report
{
    int checks = 0;
    int failures = 0;

    // With two NaN operands, which one's sign and payload come out is not defined even for the
    // scalar code (the compiler may swap the operands of a sum), so there any NaN will do.
    void compare (const char* operation, const float* inputs, int inputCount, const float* got, const float* expected,
                  int count, bool eitherNaN = false)
    {
        for (int lane = 0; lane < count; ++lane)
        {
            ++checks;
            if (bitsOf (got[lane]) == bitsOf (expected[lane]))
                continue;
            if (eitherNaN && std::isnan (got[lane]) && std::isnan (expected[lane]) && std::isnan (inputs[lane])
                && std::isnan (inputs[count + lane]))
                continue;
            if (++failures <= 20)
            {
                std::printf ("%s lane %d: got %a (0x%08x), expected %a (0x%08x); inputs", operation, lane,
                             static_cast<double> (got[lane]), bitsOf (got[lane]), static_cast<double> (expected[lane]),
                             bitsOf (expected[lane]));
                for (int i = 0; i < inputCount; ++i)
                    std::printf (" %a", static_cast<double> (inputs[i]));
                std::printf ("\n");
            }
        }
    }
};

// Every group of four (a[i], b[i]) pairs through a lane operation and its scalar form.
void checkBinary (Report& report, const char* name, const std::function<FourLanes (FourLanes, FourLanes)>& lanes,
                  const std::function<float (float, float)>& scalar, bool arithmetic = false)
{
    const auto& values = specialValues();
    std::vector<float> a, b;
    for (const auto x : values)
        for (const auto y : values)
        {
            a.push_back (x);
            b.push_back (y);
        }
    while (a.size() % 4 != 0)
    {
        a.push_back (1.0f);
        b.push_back (1.0f);
    }
    for (size_t i = 0; i < a.size(); i += 4)
    {
        float got[4], expected[4], inputs[8];
        lanes (FourLanes::load (&a[i]), FourLanes::load (&b[i])).store (got);
        for (size_t lane = 0; lane < 4; ++lane)
        {
            expected[lane] = scalar (a[i + lane], b[i + lane]);
            inputs[lane] = a[i + lane];
            inputs[4 + lane] = b[i + lane];
        }
        report.compare (name, inputs, 8, got, expected, 4, arithmetic);
    }
}

void checkUnary (Report& report, const char* name, const std::vector<float>& values,
                 const std::function<FourLanes (FourLanes)>& lanes, const std::function<float (float)>& scalar)
{
    auto padded = values;
    while (padded.size() % 4 != 0)
        padded.push_back (1.0f);
    for (size_t i = 0; i < padded.size(); i += 4)
    {
        float got[4], expected[4];
        lanes (FourLanes::load (&padded[i])).store (got);
        for (size_t lane = 0; lane < 4; ++lane)
            expected[lane] = scalar (padded[i + lane]);
        report.compare (name, &padded[i], 4, got, expected, 4);
    }
}

// SSE2's float to integer conversion: ties to even, an integer (so no -0), and 0x80000000 for NaN
// and the out of range.
float sseRounded (float x)
{
    if (! (std::fabs (x) < 2147483648.0f))
        return -2147483648.0f;
    return static_cast<float> (static_cast<int32_t> (std::nearbyint (x)));
}
} // namespace

int main()
{
    Report report;
    const auto& values = specialValues();

    checkBinary (
        report, "add", [] (FourLanes a, FourLanes b) { return a + b; }, [] (float a, float b) { return a + b; }, true);
    checkBinary (
        report, "subtract", [] (FourLanes a, FourLanes b) { return a - b; }, [] (float a, float b) { return a - b; },
        true);
    checkBinary (
        report, "multiply", [] (FourLanes a, FourLanes b) { return a * b; }, [] (float a, float b) { return a * b; },
        true);
    checkBinary (
        report, "divide", [] (FourLanes a, FourLanes b) { return a / b; }, [] (float a, float b) { return a / b; },
        true);
    checkBinary (
        report, "max", [] (FourLanes a, FourLanes b) { return FourLanes::max (a, b); },
        [] (float a, float b) { return (a < b) ? b : a; });
    checkBinary (
        report, "selectGreater", [] (FourLanes a, FourLanes b) { return FourLanes::selectGreater (a, b, a - b, b); },
        [] (float a, float b) { return a > b ? a - b : b; });
    checkBinary (
        report, "selectEqual",
        [] (FourLanes a, FourLanes b) { return FourLanes::selectEqual (a, b, FourLanes::fill (7.0f), a); },
        [] (float a, float b) { return a == b ? 7.0f : a; });

    // Clamps as the kernels use them, between ordered bounds (signed zeros among them).
    const std::vector<std::pair<float, float>> bounds { { -1.0f, 1.0f },   { 0.0f, 1.0f },   { -0.0f, 0.0f },
                                                        { 0.0f, 0.0f },    { -1.0f, -0.0f }, { -0.0f, -0.0f },
                                                        { -17.5f, 88.0f }, { -5.0f, 5.0f } };
    for (const auto& [low, high] : bounds)
        checkUnary (
            report, "clamp", values,
            [low = low, high = high] (FourLanes x)
            { return FourLanes::clamp (x, FourLanes::fill (low), FourLanes::fill (high)); },
            [low = low, high = high] (float x) { return x < low ? low : (x > high ? high : x); });

    checkUnary (
        report, "abs", values, [] (FourLanes x) { return FourLanes::abs (x); }, [] (float x) { return std::fabs (x); });
    checkUnary (
        report, "sqrt", values, [] (FourLanes x) { return FourLanes::sqrt (x); },
        [] (float x) { return std::sqrt (x); });
    for (const auto limit : { 1.0e-8f, 0.0f, 1.0f })
        checkUnary (
            report, "snapToZero", values, [limit] (FourLanes x) { return FourLanes::snapToZero (x, limit); },
            [limit] (float x) { return (x < -limit || x > limit) ? x : 0.0f; });

    // Rounding is defined below 2^31 in size on every lane type; the SIMD ones also give SSE2's
    // integer for NaN and beyond.
    std::vector<float> inRange;
    for (const auto x : values)
        if (std::fabs (x) < 2147483648.0f)
            inRange.push_back (x);
    checkUnary (
        report, "roundToInteger", inRange, [] (FourLanes x) { return FourLanes::roundToInteger (x); }, sseRounded);
#if TESK_FOUR_LANES_SSE || TESK_FOUR_LANES_NEON
    checkUnary (
        report, "roundToInteger beyond its range", values, [] (FourLanes x) { return FourLanes::roundToInteger (x); },
        sseRounded);
#endif

    std::vector<float> exponents;
    for (int k = -126; k <= 127; ++k)
        exponents.push_back (static_cast<float> (k));
    exponents.push_back (2.5f); // ties to even, as the conversion rounds
    exponents.push_back (-3.5f);
    checkUnary (
        report, "powerOfTwo", exponents, [] (FourLanes k) { return FourLanes::powerOfTwo (k); },
        [] (float k) { return std::ldexp (1.0f, static_cast<int> (std::nearbyint (k))); });

    // allZero over single lanes set among zeros of both signs.
    for (const auto x : values)
        for (int lane = 0; lane < 4; ++lane)
        {
            float four[4] = { 0.0f, -0.0f, 0.0f, -0.0f };
            four[lane] = x;
            const float got = FourLanes::allZero (FourLanes::load (four)) ? 1.0f : 0.0f;
            const float expected = x == 0.0f ? 1.0f : 0.0f;
            report.compare ("allZero", four, 4, &got, &expected, 1);
        }

    // The frame-pair moves and the one-pole over two frames of two channels.
    {
        const float frames[8] = { 1.0f, -2.0f, Limits::quiet_NaN(), -0.0f, 3.0f, 4.0f, 1.0e-40f, Limits::infinity() };
        float got[8] = {}, expected[8] = {};
        const auto pairs = FourLanes::loadPairs (frames, frames + 4);
        pairs.store (got);
        const float loaded[4] = { frames[0], frames[1], frames[4], frames[5] };
        report.compare ("loadPairs", frames, 8, got, loaded, 4);

        std::memset (got, 0, sizeof got);
        FourLanes::load (frames).storePairs (got, got + 4);
        const float stored[8] = { frames[0], frames[1], 0.0f, 0.0f, frames[2], frames[3], 0.0f, 0.0f };
        report.compare ("storePairs", frames, 8, got, stored, 8);

        FourLanes::lowPairs (FourLanes::load (frames), FourLanes::load (frames + 4)).store (got);
        const float low[4] = { frames[0], frames[1], frames[4], frames[5] };
        report.compare ("lowPairs", frames, 8, got, low, 4);

        FourLanes::highPair (FourLanes::load (frames)).store (got);
        const float high[4] = { frames[2], frames[3], frames[2], frames[3] };
        report.compare ("highPair", frames, 4, got, high, 4);

        FourLanes::loadFrames (frames, 3).store (got);
        const float strided[4] = { frames[0], frames[1], frames[3], frames[4] };
        report.compare ("loadFrames", frames, 8, got, strided, 4);

        const float keep = 0.9f, inputs[4] = { 0.25f, -0.5f, 1.0e-39f, 2.0f };
        auto state = FourLanes::loadPairs (frames + 4, frames + 4);
        float y[2] = { frames[4], frames[5] };
        FourLanes::lowPairs (runOnePoleOverFrames (FourLanes::fill (keep), state, FourLanes::load (inputs)), state)
            .store (got);
        for (int frame = 0; frame < 2; ++frame)
            for (int channel = 0; channel < 2; ++channel)
            {
                y[channel] = keep * y[channel] + inputs[2 * frame + channel];
                expected[2 * frame + channel] = y[channel];
            }
        report.compare ("runOnePoleOverFrames", inputs, 4, got, expected, 4);
    }

    const char* laneType = TESK_FOUR_LANES_SSE ? "SSE2" : (TESK_FOUR_LANES_NEON ? "NEON" : "portable");
    std::printf ("%s four lanes: %d lane checks, %d differ from the scalar code\n", laneType, report.checks,
                 report.failures);
    return report.failures == 0 ? 0 : 1;
}
