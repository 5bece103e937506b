// The build's lane types against plain scalar code, operation by operation, over the floats where
// instruction sets differ: NaN, infinities, signed zeros, denormals, ties for rounding and the
// ends of the integer range. FourLanes always, EightLanes where the processor has AVX. Plain C++
// with no framework, so that it runs wherever the build's lane types do (under an emulator, for
// another machine's build). Exits 1 on any difference.

#include "processor/dsp/FastMath.h"
#include "processor/dsp/arch/KernelSet.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Limits = std::numeric_limits<float>;

// Built once on first call and shared by reference. checkBinary pairs its 40 values in both orders
// (1600 pairs), specialDoubles widens them, and kernelInputs puts them ahead of its sweep, so
// adding, removing or reordering a value also changes the printed fingerprints of e^x - 1 and of
// the cut shares.
const std::vector<float>& specialValues()
{
    // Several entries sit at an edge of rounding. 0.49999997f must round to 0, though adding 0.5
    // to it gives 1 in float arithmetic. 8388607.5f is the largest float with a fraction, a tie
    // that goes to the even 8388608. 2147483520.0f is the last float below 2^31, and
    // -2147483904.0f the first one below -2^31.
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

// Running totals for one lane width. main keeps one Report for four lanes and one for eight, and
// the exit status comes from their failures. A check is one lane of one result, so a group of four
// adds four.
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
            // The inputs are laid out as all first operands, then all second operands: with count
            // 4, lane 1 had inputs[1] and inputs[5]. A caller that passes eitherNaN must therefore
            // supply 2 * count inputs. A NaN born from a single NaN operand, or from none, still
            // has to match to the bit.
            if (eitherNaN && std::isnan (got[lane]) && std::isnan (expected[lane]) && std::isnan (inputs[lane])
                && std::isnan (inputs[count + lane]))
                continue;
            // Every failure is counted, but only the first 20 of a Report are printed. %a shows
            // the exact value in hexadecimal, and the bits beside it tell NaNs apart.
            if (++failures <= 20)
            {
                std::printf ("%s lane %d: got %a (0x%08x), expected %a (0x%08x); inputs", operation, lane,
                             static_cast<double> (got[lane]), bitsOf (got[lane]), static_cast<double> (expected[lane]),
                             bitsOf (expected[lane]));
                // An inputCount of 0 prints no operands, which is how callers pass inputs that do
                // not line up with one group of lanes.
                for (int i = 0; i < inputCount; ++i)
                    std::printf (" %a", static_cast<double> (inputs[i]));
                std::printf ("\n");
            }
        }
    }
};

uint64_t bitsOf (double x)
{
    uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// Doubles where the double lanes' operations could part from the scalar ones: the floats above,
// ties for rounding to float, the bounds of the logarithm's split, the largest and smallest.
const std::vector<double>& specialDoubles()
{
    static const auto values = []
    {
        std::vector<double> doubles (specialValues().begin(), specialValues().end());
        const auto sqrt2 = 1.41421356237309504880;
        // The hexadecimal values sit on or beside ties in the conversion to float. 0x1.000001p0 is
        // halfway between 1 and the next float and goes to the even 1, while 0x1.0000010000001p0
        // is just above and goes up. 0x1.ffffffp127 is halfway past the largest float and becomes
        // infinity, the value just below it stays finite. 0x1p-150 goes to zero, 0x1.8p-150 to the
        // smallest denormal.
        for (const auto x : { sqrt2,
                              std::nextafter (sqrt2, 2.0),
                              std::nextafter (sqrt2, 0.0),
                              1.0 / 3.0,
                              0x1.000001p0,
                              0x1.0000010000001p0,
                              0x1.0000030p0,
                              -0x1.000001p0,
                              0x1.fffffefffffffp127,
                              0x1.ffffffp127,
                              0x1p-149,
                              0x1.8p-150,
                              0x1p-150,
                              0x1p-1022,
                              0x1p-1074,
                              0x1.8p52,
                              -0x1.8p52,
                              1e300,
                              -1e300,
                              std::numeric_limits<double>::max() })
            doubles.push_back (x);
        return doubles;
    }();
    return values;
}

// The counterpart of Report::compare for doubles, adding to the same counters and the same limit
// of 20 printed lines. It is not given the operands, so with eitherNaN it accepts two NaNs of
// whatever bits; without it, NaNs must match exactly.
void compareDoubles (Report& report, const char* operation, const double* got, const double* expected, int count,
                     bool eitherNaN)
{
    for (int lane = 0; lane < count; ++lane)
    {
        ++report.checks;
        if (bitsOf (got[lane]) == bitsOf (expected[lane])
            || (eitherNaN && std::isnan (got[lane]) && std::isnan (expected[lane])))
            continue;
        if (++report.failures <= 20)
            std::printf ("%s lane %d: got %a, expected %a\n", operation, lane, got[lane], expected[lane]);
    }
}

// Every group of width (a[i], b[i]) pairs through a lane operation and its scalar form. The
// checks are inlined into the entry of their lane type's instruction set, as kernels are.
template <typename L, typename LaneOperation, typename ScalarOperation>
TESK_LANES_KERNEL void checkBinary (Report& report, const char* name, LaneOperation lanes, ScalarOperation scalar,
                                    bool arithmetic = false)
{
    constexpr size_t width = L::width;
    const auto& values = specialValues();
    std::vector<float> a, b;
    // Pairing every value with every other in both orders matters for operations that are not
    // symmetric, such as max, where the operand order decides the result for NaN and for zeros of
    // opposite sign.
    for (const auto x : values)
        for (const auto y : values)
        {
            a.push_back (x);
            b.push_back (y);
        }
    // load reads a full width of floats, so the last group has to be whole. The 1600 pairs already
    // divide by 4 and by 8; the padding keeps the loop valid when the list of values changes.
    while (a.size() % width != 0)
    {
        a.push_back (1.0f);
        b.push_back (1.0f);
    }
    for (size_t i = 0; i < a.size(); i += width)
    {
        float got[width], expected[width], inputs[2 * width];
        lanes (L::load (&a[i]), L::load (&b[i])).store (got);
        for (size_t lane = 0; lane < width; ++lane)
        {
            expected[lane] = scalar (a[i + lane], b[i + lane]);
            // First operands fill the lower half and second operands the upper half, the layout
            // Report::compare relies on to find both operands of a lane.
            inputs[lane] = a[i + lane];
            inputs[width + lane] = b[i + lane];
        }
        report.compare (name, inputs, 2 * static_cast<int> (width), got, expected, static_cast<int> (width),
                        arithmetic);
    }
}

// The one-operand form of checkBinary. It has no allowance for NaN: with a single operand there is
// no choice of which NaN comes out, so sign and payload must match the scalar result.
template <typename L, typename LaneOperation, typename ScalarOperation>
TESK_LANES_KERNEL void checkUnary (Report& report, const char* name, const std::vector<float>& values,
                                   LaneOperation lanes, ScalarOperation scalar)
{
    constexpr size_t width = L::width;
    // A copy, because the padding must not touch the caller's list, which is often the shared one
    // from specialValues.
    auto padded = values;
    while (padded.size() % width != 0)
        padded.push_back (1.0f);
    for (size_t i = 0; i < padded.size(); i += width)
    {
        float got[width], expected[width];
        lanes (L::load (&padded[i])).store (got);
        for (size_t lane = 0; lane < width; ++lane)
            expected[lane] = scalar (padded[i + lane]);
        report.compare (name, &padded[i], static_cast<int> (width), got, expected, static_cast<int> (width));
    }
}

// SSE2's float to integer conversion: ties to even, an integer (so no -0), and 0x80000000 for NaN
// and the out of range.
float sseRounded (float x)
{
    // The negated comparison also catches NaN, for which a plain >= would be false. It keeps the
    // cast below defined too, since converting a NaN or an out of range float to int32_t is
    // undefined. -2^31 itself takes this branch and comes out unchanged.
    if (! (std::fabs (x) < 2147483648.0f))
        return -2147483648.0f;
    // Going through an integer loses the sign of zero: -0.3f rounds to -0.0 and then becomes
    // +0.0f. Under the default rounding mode 2.5f gives 2 and 3.5f gives 4.
    return static_cast<float> (static_cast<int32_t> (std::nearbyint (x)));
}

// The operations every lane type has.
template <typename L>
TESK_LANES_KERNEL void checkLaneType (Report& report)
{
    const auto& values = specialValues();
    // These lambdas are generic so that the same expression runs on lanes and on plain floats,
    // leaving no second formula that could drift from the first.
    const auto sum = [] (auto a, auto b) TESK_LANES_LAMBDA { return a + b; };
    const auto difference = [] (auto a, auto b) TESK_LANES_LAMBDA { return a - b; };
    const auto product = [] (auto a, auto b) TESK_LANES_LAMBDA { return a * b; };
    const auto quotient = [] (auto a, auto b) TESK_LANES_LAMBDA { return a / b; };
    checkBinary<L> (report, "add", sum, sum, true);
    checkBinary<L> (report, "subtract", difference, difference, true);
    checkBinary<L> (report, "multiply", product, product, true);
    checkBinary<L> (report, "divide", quotient, quotient, true);
    // The order of the comparison is part of the contract. When either operand is NaN, or both are
    // zeros, a < b is false and the first operand comes back: max (NaN, 1) is NaN, max (1, NaN) is
    // 1 and max (-0, 0) is -0.
    checkBinary<L> (
        report, "max", [] (L a, L b) TESK_LANES_LAMBDA { return L::max (a, b); },
        [] (float a, float b) { return (a < b) ? b : a; });
    // A NaN operand makes a > b false, so b is returned. The difference is only taken when a is
    // strictly greater, which rules out infinity minus itself, so the NaN allowance is not needed
    // here.
    checkBinary<L> (
        report, "selectGreater", [] (L a, L b) TESK_LANES_LAMBDA { return L::selectGreater (a, b, a - b, b); },
        [] (float a, float b) { return a > b ? a - b : b; });

    // Clamps as the kernels use them, between ordered bounds (signed zeros among them).
    const std::pair<float, float> bounds[] { { -1.0f, 1.0f },  { 0.0f, 1.0f },   { -0.0f, 0.0f },   { 0.0f, 0.0f },
                                             { -1.0f, -0.0f }, { -0.0f, -0.0f }, { -17.5f, 88.0f }, { -5.0f, 5.0f } };
    // Both comparisons are false for NaN, so it passes through the clamp unchanged. Zeros compare
    // equal whatever their sign, so -0.0f clamped to { 0.0f, 1.0f } stays -0.0f. An implementation
    // that returned the bound there would differ in the sign bit.
    for (const auto& [low, high] : bounds)
        checkUnary<L> (
            report, "clamp", values,
            [low = low, high = high] (L x) TESK_LANES_LAMBDA { return L::clamp (x, L::fill (low), L::fill (high)); },
            [low = low, high = high] (float x) { return x < low ? low : (x > high ? high : x); });

    checkUnary<L> (
        report, "abs", values, [] (L x) TESK_LANES_LAMBDA { return L::abs (x); },
        [] (float x) { return std::fabs (x); });
    checkUnary<L> (
        report, "sqrt", values, [] (L x) TESK_LANES_LAMBDA { return L::sqrt (x); },
        [] (float x) { return std::sqrt (x); });

    // Rounding is defined below 2^31 in size on every lane type; the SIMD ones also give SSE2's
    // integer for NaN and beyond.
    std::vector<float> inRange;
    // NaN fails this comparison as well, so the filter drops it together with the infinities and
    // everything from 2^31 up in size.
    for (const auto x : values)
        if (std::fabs (x) < 2147483648.0f)
            inRange.push_back (x);
    const auto rounded = [] (L x) TESK_LANES_LAMBDA { return L::roundToInteger (x); };
    checkUnary<L> (report, "roundToInteger", inRange, rounded, sseRounded);
    if (TESK_FOUR_LANES_SSE || TESK_FOUR_LANES_NEON)
        checkUnary<L> (report, "roundToInteger beyond its range", values, rounded, sseRounded);

    std::vector<float> exponents;
    // -126 to 127 are the exponents of the normal floats, so no expected power is a denormal or
    // infinity. The two fractions added below round first: 2.5 gives 2^2 = 4 and -3.5 gives 2^-4 =
    // 0.0625.
    for (int k = -126; k <= 127; ++k)
        exponents.push_back (static_cast<float> (k));
    exponents.push_back (2.5f); // ties to even, as the conversion rounds
    exponents.push_back (-3.5f);
    checkUnary<L> (
        report, "powerOfTwo", exponents, [] (L k) TESK_LANES_LAMBDA { return L::powerOfTwo (k); },
        [] (float k) { return std::ldexp (1.0f, static_cast<int> (std::nearbyint (k))); });

    // Frames of two channels, stride floats apart, and the one-pole run over them frame by frame.
    {
        // A stride of 3 leaves one unused float after each pair of channels, so an implementation
        // that assumed packed frames would be caught. Four lanes hold 2 frames and eight hold 4.
        // The arrays are sized for eight lanes, and frameCount limits what is compared.
        constexpr int stride = 3;
        constexpr int frameCount = static_cast<int> (L::width) / 2;
        float frames[3 * 8], got[8] = {}, expected[8] = {};
        for (int i = 0; i < 3 * 8; ++i)
            frames[i] = values[static_cast<size_t> (i) % values.size()];
        // With four lanes the result should be frames[0], frames[1], frames[3], frames[4].
        L::loadFrames (frames, stride).store (got);
        for (int frame = 0; frame < frameCount; ++frame)
            for (int channel = 0; channel < 2; ++channel)
                expected[2 * frame + channel] = frames[stride * frame + channel];
        report.compare ("loadFrames", frames, 2 * frameCount, got, expected, 2 * frameCount);

        float stored[3 * 8] = {};
        // The expected lanes of the load are the source here, so this check does not depend on
        // loadFrames being right. Only the channel positions are read back; the floats between the
        // frames are not compared.
        L::load (expected).storeFrames (stored, stride);
        for (int frame = 0; frame < frameCount; ++frame)
            for (int channel = 0; channel < 2; ++channel)
                got[2 * frame + channel] = stored[stride * frame + channel];
        report.compare ("storeFrames", expected, 2 * frameCount, got, expected, 2 * frameCount);

        const float keep = 0.9f;
        const float inputs[8] = { 0.25f, -0.5f, 1.0e-39f, 2.0f, -0.0f, 3.0f, 1.0e-5f, -7.0f };
        float y[2] = { 0.125f, -1.0e-38f };
        // The state is a FourLanes for both widths and starts with the two channels' values in
        // each of its pairs. It has to be loaded before the scalar loop below, which overwrites y
        // as it advances.
        auto state = FourLanes::loadPairs (y, y);
        runOnePoleOverFrames (FourLanes::fill (keep), state, L::load (inputs)).store (got);
        for (int frame = 0; frame < frameCount; ++frame)
            for (int channel = 0; channel < 2; ++channel)
            {
                // Each frame builds on the one before, so a wrong carry shows in all later frames
                // of that channel. Channel 0 starts at 0.125: 0.9 * 0.125 + 0.25 = 0.3625, then
                // 0.9 * 0.3625 + 1.0e-39, about 0.32625. The denormal start of channel 1 and the
                // denormal input test that neither is flushed differently from the scalar code.
                y[channel] = keep * y[channel] + inputs[2 * frame + channel];
                expected[2 * frame + channel] = y[channel];
            }
        report.compare ("runOnePoleOverFrames", inputs, 2 * frameCount, got, expected, 2 * frameCount);
    }
}

// The double lanes beside L against scalar doubles. NaN from two NaN operands may be either.
template <typename L>
TESK_LANES_KERNEL void checkDoubleLanes (Report& report)
{
    using D = DoubleLanes<L>;
    constexpr size_t width = D::width;
    const auto& values = specialDoubles();
    // With arithmetic set, pairs of two NaNs are left out and any NaN that still results, as from
    // infinity minus infinity, may have any bits. Of the 60 values 4 are NaN or their negatives'
    // widened forms at most, so nearly all pairs remain.
    const auto binary = [&] (const char* name, auto lanes, auto scalar, bool arithmetic) TESK_LANES_LAMBDA
    {
        std::vector<double> a, b;
        for (const auto x : values)
            for (const auto y : values)
                if (! arithmetic || ! (std::isnan (x) && std::isnan (y)))
                {
                    a.push_back (x);
                    b.push_back (y);
                }
        while (a.size() % width != 0)
        {
            a.push_back (1.0);
            b.push_back (1.0);
        }
        for (size_t i = 0; i < a.size(); i += width)
        {
            double got[width], expected[width];
            lanes (D::load (&a[i]), D::load (&b[i])).store (got);
            for (size_t lane = 0; lane < width; ++lane)
                expected[lane] = scalar (a[i + lane], b[i + lane]);
            compareDoubles (report, name, got, expected, static_cast<int> (width), arithmetic);
        }
    };
    binary (
        "double add", [] (D x, D y) TESK_LANES_LAMBDA { return x + y; }, [] (double x, double y) { return x + y; },
        true);
    binary (
        "double subtract", [] (D x, D y) TESK_LANES_LAMBDA { return x - y; }, [] (double x, double y) { return x - y; },
        true);
    binary (
        "double multiply", [] (D x, D y) TESK_LANES_LAMBDA { return x * y; }, [] (double x, double y) { return x * y; },
        true);
    binary (
        "double divide", [] (D x, D y) TESK_LANES_LAMBDA { return x / y; }, [] (double x, double y) { return x / y; },
        true);
    // Unlike selectGreater, equality takes the difference: equal finite values give +0. Equal
    // infinities give NaN, and as the last argument is false, that NaN must match the scalar one
    // to the bit.
    binary (
        "double selectNotLess", [] (D x, D y) TESK_LANES_LAMBDA { return D::selectNotLess (x, y, x - y, y); },
        [] (double x, double y) { return x >= y ? x - y : y; }, false);

    // The bit forms over the values they are for: positive normals, and whole exponents.
    std::vector<double> normals, exponents;
    // isnormal drops zeros, infinities, NaN and double denormals such as 0x1p-1074. The float
    // denormals stay in, because as doubles they are normal numbers.
    for (const auto x : values)
        if (std::isnormal (x) && x > 0.0)
            normals.push_back (x);
    for (int k = -1022; k <= 1023; ++k)
        exponents.push_back (k);
    // The inputs are taken by value because they are padded here. No NaN allowance is passed on,
    // so every result must match exactly.
    const auto unary = [&] (const char* name, std::vector<double> inputs, auto lanes, auto scalar) TESK_LANES_LAMBDA
    {
        while (inputs.size() % width != 0)
            inputs.push_back (1.0);
        for (size_t i = 0; i < inputs.size(); i += width)
        {
            double got[width], expected[width];
            lanes (D::load (&inputs[i])).store (got);
            for (size_t lane = 0; lane < width; ++lane)
                expected[lane] = scalar (inputs[i + lane]);
            compareDoubles (report, name, got, expected, static_cast<int> (width), false);
        }
    };
    // Exponent and mantissa split a value so that x = mantissa * 2^exponent with the mantissa in
    // [1, 2). For 88 that is exponent 6 and mantissa 1.375, as 1.375 * 64 = 88.
    unary (
        "double exponentOf", normals, [] (D x) TESK_LANES_LAMBDA { return D::exponentOf (x); },
        [] (double x) { return static_cast<double> (std::ilogb (x)); });
    unary (
        "double mantissaOf", normals, [] (D x) TESK_LANES_LAMBDA { return D::mantissaOf (x); },
        [] (double x) { return std::scalbn (x, -std::ilogb (x)); });
    unary (
        "double powerOfTwo", exponents, [] (D k) TESK_LANES_LAMBDA { return D::powerOfTwo (k); },
        [] (double k) { return std::ldexp (1.0, static_cast<int> (k)); });

    // Floats widened exactly, doubles rounded to the nearest float (ties to even, beyond to
    // infinity, below to denormals and zero).
    auto floats = specialValues();
    while (floats.size() % width != 0)
        floats.push_back (1.0f);
    for (size_t i = 0; i < floats.size(); i += width)
    {
        double got[width], expected[width];
        D::widen (L::load (&floats[i])).store (got);
        for (size_t lane = 0; lane < width; ++lane)
            expected[lane] = static_cast<double> (floats[i + lane]);
        compareDoubles (report, "widen", got, expected, static_cast<int> (width), false);
    }
    auto doubles = values;
    while (doubles.size() % width != 0)
        doubles.push_back (1.0);
    for (size_t i = 0; i < doubles.size(); i += width)
    {
        float got[width], expected[width];
        D::narrow (D::load (&doubles[i])).store (got);
        for (size_t lane = 0; lane < width; ++lane)
            expected[lane] = static_cast<float> (doubles[i + lane]);
        // The operands are doubles, which Report::compare cannot print, so got stands in for the
        // inputs with a count of 0.
        report.compare ("narrow", got, 0, got, expected, static_cast<int> (width));
    }
}

// The gain computer's levels in decibels and gains on L, for a fingerprint and against OneLane.
std::vector<float> gainInputs()
{
    std::vector<float> inputs { 0.0f, -0.0f, -100.0f, std::nextafter (-100.0f, 0.0f), 1.0f, 1e-30f };
    // Two sweeps, one even in decibels from -120 to 40 and one even on a logarithmic scale from
    // 10^-7 to 10^2. gainComputerRun feeds the whole list to both functions, so each also sees the
    // range meant for the other.
    for (int i = 0; i <= 400000; ++i)
        inputs.push_back (-120.0f + 160.0f * static_cast<float> (i) / 400000.0f);
    for (int i = 0; i <= 400000; ++i)
        inputs.push_back (std::pow (10.0f, -7.0f + 9.0f * static_cast<float> (i) / 400000.0f));
    // A multiple of 8 divides into whole groups for one, four and eight lanes, so all widths run
    // over the same list. The 6 + 2 * 400001 = 800008 values already fit; the loop covers a change
    // of the counts.
    while (inputs.size() % 8 != 0)
        inputs.push_back (1.0f);
    return inputs;
}

// The size of inputs must be a multiple of L::width, since load and store always handle a whole
// group and there is no loop for a remainder. The outputs are resized first because store writes
// through a pointer into them.
template <typename L>
TESK_LANES_KERNEL void gainComputerRun (const std::vector<float>& inputs, std::vector<float>& decibels,
                                        std::vector<float>& gains)
{
    decibels.resize (inputs.size());
    gains.resize (inputs.size());
    for (size_t i = 0; i < inputs.size(); i += L::width)
    {
        dsp::lanes::levelDecibels (L::load (&inputs[i]), L::fill (1e-5f)).store (&decibels[i]);
        dsp::lanes::dbToGain (L::load (&inputs[i])).store (&gains[i]);
    }
}

// OneLane is the reference here, not the standard library, so this shows that the widths agree
// with each other, not how accurate the functions are. Both comparisons use one name, decibels
// first and gains second; the lane number in a message is the index into inputs.
void checkGainComputer (Report& report, const char* name, const std::vector<float>& inputs,
                        const std::vector<float>& decibels, const std::vector<float>& gains)
{
    std::vector<float> oneDecibels, oneGains;
    gainComputerRun<OneLane> (inputs, oneDecibels, oneGains);
    report.compare (name, inputs.data(), 0, decibels.data(), oneDecibels.data(), static_cast<int> (inputs.size()));
    report.compare (name, inputs.data(), 0, gains.data(), oneGains.data(), static_cast<int> (inputs.size()));
}

// The operations only FourLanes has.
void checkFourLanesAlone (Report& report)
{
    const auto& values = specialValues();
    // Zeros of opposite sign count as equal and select 7. NaN is unequal to everything, itself
    // included, so the first operand comes back with its bits intact.
    checkBinary<FourLanes> (
        report, "selectEqual",
        [] (FourLanes a, FourLanes b) { return FourLanes::selectEqual (a, b, FourLanes::fill (7.0f), a); },
        [] (float a, float b) { return a == b ? 7.0f : a; });
    // The limit itself snaps to zero, as does NaN, because both comparisons are false for it. The
    // zero is always positive: with a limit of 0, -0.0f becomes +0.0f.
    for (const auto limit : { 1.0e-8f, 0.0f, 1.0f })
        checkUnary<FourLanes> (
            report, "snapToZero", values, [limit] (FourLanes x) { return FourLanes::snapToZero (x, limit); },
            [limit] (float x) { return (x < -limit || x > limit) ? x : 0.0f; });

    // allZero over single lanes set among zeros of both signs.
    for (const auto x : values)
        for (int lane = 0; lane < 4; ++lane)
        {
            float four[4] = { 0.0f, -0.0f, 0.0f, -0.0f };
            four[lane] = x;
            const float got = FourLanes::allZero (FourLanes::load (four)) ? 1.0f : 0.0f;
            // The other three lanes are zeros, so x alone decides the answer. Negative zero counts
            // as zero; NaN and the smallest denormals do not.
            const float expected = x == 0.0f ? 1.0f : 0.0f;
            report.compare ("allZero", four, 4, &got, &expected, 1);
        }

    // NaN, -0, a denormal and infinity are among the values because these operations only move
    // lanes, and moving must keep every bit.
    const float frames[8] = { 1.0f, -2.0f, Limits::quiet_NaN(), -0.0f, 3.0f, 4.0f, 1.0e-40f, Limits::infinity() };
    float got[8] = {};
    FourLanes::loadPairs (frames, frames + 4).store (got);
    const float loaded[4] = { frames[0], frames[1], frames[4], frames[5] };
    report.compare ("loadPairs", frames, 8, got, loaded, 4);

    FourLanes::load (frames).storePairs (got, got + 4);
    const float stored[8] = { frames[0], frames[1], 1.0f, 1.0f, frames[2], frames[3], 1.0f, 1.0f };
    // storePairs is expected to write two floats at each address. The places between are set to 1
    // on both sides, so the comparison covers only the floats that belong to the pairs.
    got[2] = got[3] = got[6] = got[7] = 1.0f;
    report.compare ("storePairs", frames, 8, got, stored, 8);

    FourLanes::lowPairs (FourLanes::load (frames), FourLanes::load (frames + 4)).store (got);
    report.compare ("lowPairs", frames, 8, got, loaded, 4);

    FourLanes::highPair (FourLanes::load (frames)).store (got);
    const float high[4] = { frames[2], frames[3], frames[2], frames[3] };
    report.compare ("highPair", frames, 4, got, high, 4);
}
// A kernel made of the primitives, over a sweep of its range and beyond: e^x - 1, and the cut
// shares built on it, as the de-esser uses them.
std::vector<float> kernelInputs()
{
    auto inputs = specialValues();
    // Steps of 0.0006 from -25 to 95, past the point near 88.7 where e^x leaves the range of a
    // float.
    for (int i = 0; i <= 200000; ++i)
        inputs.push_back (-25.0f + 120.0f * static_cast<float> (i) / 200000.0f);
    while (inputs.size() % 8 != 0)
        inputs.push_back (0.0f);
    return inputs;
}

// As in gainComputerRun, the input size must be a multiple of L::width; kernelInputs pads to 8 for
// this.
template <typename L>
TESK_LANES_KERNEL void expm1Run (const std::vector<float>& inputs, std::vector<float>& outputs)
{
    outputs.resize (inputs.size());
    for (size_t i = 0; i < inputs.size(); i += L::width)
        dsp::lanes::expm1 (L::load (&inputs[i])).store (&outputs[i]);
}

// FNV-1a over the floats' bits: the same on every machine that gives the same bits.
uint64_t fingerprint (const std::vector<float>& values)
{
    uint64_t hash = 14695981039346656037ull;
    for (const auto value : values)
    {
        // Each step takes in a float's 32 bits at once, not byte by byte, so byte order plays no
        // part. The order of the values does, and the product wraps modulo 2^64 as unsigned
        // arithmetic is defined to.
        hash ^= bitsOf (value);
        hash *= 1099511628211ull;
    }
    return hash;
}
} // namespace

int main()
{
    const char* fourLanes = TESK_FOUR_LANES_SSE ? "SSE2" : (TESK_FOUR_LANES_NEON ? "NEON" : "portable");
    Report four;
    checkLaneType<FourLanes> (four);
    checkFourLanesAlone (four);
    checkDoubleLanes<FourLanes> (four);
    std::printf ("%s four lanes: %d lane checks, %d differ from the scalar code\n", fourLanes, four.checks,
                 four.failures);

    // The kernel's bits, to be compared between builds for different machines.
    const auto inputs = kernelInputs();
    // shares gets its size here because the loop below stores straight into it, while expm1Run
    // resizes its own output.
    std::vector<float> expm1Four, shares (inputs.size());
    expm1Run<FourLanes> (inputs, expm1Four);
    for (size_t i = 0; i < inputs.size(); i += 4)
        dsp::lanes::cutShare (FourLanes::load (&inputs[i]) * FourLanes::fill (-5.0f)).store (&shares[i]);
    std::printf ("e^x - 1 over %zu values: fingerprint %016llx; cut shares: %016llx\n", inputs.size(),
                 static_cast<unsigned long long> (fingerprint (expm1Four)),
                 static_cast<unsigned long long> (fingerprint (shares)));

    const auto gainIn = gainInputs();
    std::vector<float> decibelsFour, gainsFour;
    gainComputerRun<FourLanes> (gainIn, decibelsFour, gainsFour);
    // This runs after the four-lane summary is printed, so its differences appear in their own
    // lines and in the exit status.
    checkGainComputer (four, "gain computer on four lanes", gainIn, decibelsFour, gainsFour);
    std::printf ("gain computer over %zu values: decibels %016llx, gains %016llx\n", gainIn.size(),
                 static_cast<unsigned long long> (fingerprint (decibelsFour)),
                 static_cast<unsigned long long> (fingerprint (gainsFour)));

    // Without AVX this Report stays at zero, and the exit status rests on the four-lane checks
    // alone.
    Report eight;
    if (dsp::arch::hasEightLanes())
    {
        std::vector<float> expm1Eight;
        dsp::arch::run (dsp::arch::KernelSet::eightLanes,
                        [&] (auto lanes) TESK_LANES_LAMBDA
                        {
                            using L = typename decltype (lanes)::type;
                            // A compile-time condition, so the body is instantiated only for a
                            // lane type of width 8 and no eight-lane checks are generated for
                            // other widths.
                            if constexpr (L::width == 8)
                            {
                                checkLaneType<L> (eight);
                                checkDoubleLanes<L> (eight);
                                expm1Run<L> (inputs, expm1Eight);
                                std::vector<float> decibels, gains;
                                gainComputerRun<L> (gainIn, decibels, gains);
                                checkGainComputer (eight, "gain computer on eight lanes", gainIn, decibels, gains);
                            }
                        });
        // The reference is the four-lane result, so this checks that both widths give the same
        // bits for the kernel. One call spans the whole list, which makes the lane number in a
        // message an index into inputs.
        eight.compare ("e^x - 1 on eight lanes", inputs.data(), 0, expm1Eight.data(), expm1Four.data(),
                       static_cast<int> (inputs.size()));
        std::printf ("AVX eight lanes: %d lane checks, %d differ from the scalar code\n", eight.checks, eight.failures);
    }
    return four.failures + eight.failures == 0 ? 0 : 1;
}
