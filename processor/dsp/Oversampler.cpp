/*
 * Raises four lanes of audio to eight times their rate and brings them back, through three stages
 * that each double or halve it with two chains of first-order allpass sections. prepare designs
 * the coefficients, sizes the buffers, picks kernels and works out the latency, so it must run
 * before any audio. processUp leaves its result in the last stage's buffer, and processDown reads
 * that same buffer, so the work at the high rate is done in place between the two calls. Section
 * states, the down delays and the fractional delay carry on from block to block until reset clears
 * them.
 */
#include "processor/dsp/Oversampler.h"

#include "processor/dsp/ExactMath.h"
#include "processor/dsp/FastMath.h"
#include "processor/dsp/arch/KernelSet.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
using Design = juce::dsp::FilterDesign<float>;
using Structure = Design::IIRPolyphaseAllpassStructure;

// The framework's maximum-quality settings: each stage's normalised transition width and
// stop-band attenuation, going up and coming down.
struct StageSettings
{
    float widthUp, stopUpDb, widthDown, stopDownDb;
};

// Each later stage gives up 10 dB of attenuation, and the first has half the transition width of
// the others. Going up, stage 0 asks for a width of 0.05 at -90 dB and stage 2 for 0.10 at -70 dB.
// The narrower and deeper request costs sections: the up shapes further down hold 7 for stage 0
// and 4 for stage 2.
StageSettings stageSettings (int stage) noexcept
{
    const auto n = static_cast<float> (stage);
    const auto firstStageScale = stage == 0 ? 0.5f : 1.0f;
    return { 0.10f * firstStageScale, -90.0f + 10.0f * n, 0.12f * firstStageScale, -75.0f + 10.0f * n };
}

// The framework's half-band polyphase allpass design (FilterDesign's
// designIIRLowpassHalfBandPolyphaseAllpassMethod), step for step with our own functions instead
// of libm's, so the coefficients do not depend on the C library: the order from the elliptic
// nome q, then each allpass coefficient from theta-function series in q.
Structure designHalfBand (float normalisedTransitionWidth, float stopbandAmplitudeDb)
{
    using dsp::exact::powInteger;
    constexpr auto pi = juce::MathConstants<double>::pi;
    const auto wt = juce::MathConstants<double>::twoPi * static_cast<double> (normalisedTransitionWidth);
    // Decibels become a linear amplitude here: -90 dB times 0.05 is -4.5, and ten to that power is
    // about 3.16e-5.
    const auto ds =
        static_cast<double> (stopbandAmplitudeDb > -300.0f ? dsp::exp10Of (stopbandAmplitudeDb * 0.05f) : 0.0f);

    // A positive transition width keeps the angle below a quarter of pi, so t and k stay below 1
    // and the root for kp is real. A width of 0.05 gives t of about 0.854 and k of about 0.729.
    const auto t = dsp::exact::tan ((pi - wt) / 4);
    const auto k = t * t;
    const auto kp = std::sqrt (1.0 - k * k);
    const auto e = (1 - std::sqrt (kp)) / (1 + std::sqrt (kp)) * 0.5;
    // This is a truncated series for the nome. With k at 0.729, e is about 0.0473 and the higher
    // terms hardly move it, so q is about 0.0473 too.
    const auto q = e + 2 * powInteger (e, 5) + 15 * powInteger (e, 9) + 150 * powInteger (e, 13);

    const auto k1 = ds * ds / (1 - ds * ds);
    // The order is the smallest whole number that meets the attenuation. For a width of 0.05 at
    // -90 dB, k1 is about 1e-9 and the two logarithms are about -44.22 and -3.05, so the ratio
    // 14.5 is rounded up to 15.
    auto n = juce::roundToInt (std::ceil (dsp::exact::log (k1 * k1 / 16) / dsp::exact::log (q)));
    // The split into two allpass paths needs an odd order, so an even one goes up by one, which
    // can only improve the attenuation.
    if (n % 2 == 0)
        ++n;
    // Order 1 would leave no allpass section at all; 3 is the smallest order that gives one.
    if (n == 1)
        n = 3;

    // Each coefficient stands for a pair of poles and the remaining pole is the pure delay, so
    // order 15 gives 7 coefficients.
    const int count = (n - 1) / 2;
    std::vector<double> ai;
    for (int i = 1; i <= count; ++i)
    {
        double num = 0.0;
        double delta = 1.0;
        // The starting delta of 1 only lets the loop begin. The terms shrink like q to the power
        // m(m + 1), so with q near 0.047 about ten of them reach the 1e-100 limit.
        for (int m = 0; std::abs (delta) > 1e-100; ++m)
        {
            delta = (m % 2 == 0 ? 1.0 : -1.0) * powInteger (q, m * (m + 1))
                    * dsp::exact::sin ((2 * m + 1) * pi * i / static_cast<double> (n));
            num += delta;
        }
        // The double square root is the fourth root of q, the factor in front of the theta series
        // just summed.
        num *= 2 * std::sqrt (std::sqrt (q));

        double den = 0.0;
        delta = 1.0;
        // This series starts at m = 1, because its constant term is the 1 added after the loop.
        for (int m = 1; std::abs (delta) > 1e-100; ++m)
        {
            delta = (m % 2 == 0 ? 1.0 : -1.0) * powInteger (q, m * m)
                    * dsp::exact::cos (m * juce::MathConstants<double>::twoPi * i / static_cast<double> (n));
            den += delta;
        }
        den = 1 + 2 * den;

        const auto wi = num / den;
        const auto api = std::sqrt ((1 - wi * wi * k) * (1 - wi * wi / k)) / (1 + wi * wi);
        // For a positive api the coefficient is below 1 in size, which keeps the section's poles
        // inside the unit circle. An api of 0.5, for example, gives 0.5 / 1.5, about 0.333.
        ai.push_back ((1 - api) / (1 + api));
    }

    Structure structure;
    // A section is (c + z^-2) / (1 + c z^-2), written at the stage's higher rate. As it only holds
    // even powers of z, it can run at the lower rate as a first-order section with a single state,
    // which is what the kernels do.
    const auto section = [] (double a)
    {
        const auto c = static_cast<float> (a);
        return new juce::dsp::IIR::Coefficients<float> (c, 0, 1, 1, 0, c);
    };
    // Coefficients alternate between the paths, even indices direct and odd ones delayed. Seven
    // coefficients put 0, 2, 4 and 6 on the direct path and 1, 3 and 5 on the delayed one.
    for (size_t i = 0; i < ai.size(); i += 2)
        structure.directPath.add (section (ai[i]));
    // This is a pure one-sample delay at the higher rate. It must stay first in the delayed path,
    // because design skips the entry at index 0 and the kernels make the delay by placing samples
    // instead.
    structure.delayedPath.add (new juce::dsp::IIR::Coefficients<float> (0, 1, 1, 0));
    for (size_t i = 1; i < ai.size(); i += 2)
        structure.delayedPath.add (section (ai[i]));
    structure.alpha.addArray (ai.data(), static_cast<int> (ai.size()));
    return structure;
}

// The phase of a filter at a frequency (in cycles per sample), as the framework's
// getPhaseForFrequency works it out, with our own sin, cos and atan2.
double phaseAt (const juce::dsp::IIR::Coefficients<float>& filter, double frequency)
{
    struct Complex
    {
        double re, im;
        Complex times (Complex b) const noexcept { return { re * b.re - im * b.im, re * b.im + im * b.re }; }
    };
    const auto angle = juce::MathConstants<double>::twoPi * frequency;
    // jw is z^-1 on the unit circle, hence the minus sign on the sine. Its powers are built up by
    // repeated multiplication in factor.
    const Complex jw { dsp::exact::cos (angle), -dsp::exact::sin (angle) };
    const auto order = filter.getFilterOrder();
    const auto* coefficients = filter.coefficients.begin();

    // The denominator starts at 1 because the coefficient array leaves out the leading 1: it holds
    // order + 1 numerator values and then order denominator values.
    Complex numerator { 0.0, 0.0 }, denominator { 1.0, 0.0 }, factor { 1.0, 0.0 };
    for (size_t n = 0; n <= order; ++n)
    {
        const auto c = static_cast<double> (coefficients[n]);
        numerator = { numerator.re + c * factor.re, numerator.im + c * factor.im };
        factor = factor.times (jw);
    }
    // The power restarts at one rather than zero, since the constant term is already in the
    // denominator.
    factor = jw;
    for (size_t n = order + 1; n <= 2 * order; ++n)
    {
        const auto c = static_cast<double> (coefficients[n]);
        denominator = { denominator.re + c * factor.re, denominator.im + c * factor.im };
        factor = factor.times (jw);
    }

    // The quotient by Smith's method, as the compiler's complex division takes it.
    const auto [a, b] = numerator;
    const auto [c, d] = denominator;
    double re = 0.0, im = 0.0;
    // Dividing by the larger part first keeps the ratio at or below 1 in size, so no squares are
    // formed that could overflow or vanish.
    if (std::abs (c) < std::abs (d))
    {
        const auto ratio = c / d;
        const auto scale = c * ratio + d;
        re = (a * ratio + b) / scale;
        im = (b * ratio - a) / scale;
    }
    else
    {
        const auto ratio = d / c;
        const auto scale = d * ratio + c;
        re = (b * ratio + a) / scale;
        im = (b - a * ratio) / scale;
    }
    return dsp::exact::atan2 (im, re);
}

// The single equivalent IIR filter of both polyphase paths, whose phase near DC gives the
// stage's group delay.
juce::dsp::IIR::Coefficients<float> equivalentFilter (const Structure& structure)
{
    using Polynomial = juce::dsp::Polynomial<float>;
    constexpr auto one = 1.0f;

    // Multiplies a path's sections into one numerator and one denominator. Both start from the
    // constant 1, so an empty path would be a plain wire.
    const auto multiply = [&] (const juce::ReferenceCountedArray<juce::dsp::IIR::Coefficients<float>>& path,
                               Polynomial& numerator, Polynomial& denominator)
    {
        for (auto* section : path)
        {
            const auto* c = section->getRawCoefficients();
            // First-order sections store b0, b1, a1 and second-order ones b0, b1, b2, a1, a2, so
            // the denominator starts at index 2 or 3. The pure delay's zero a1 is multiplied in as
            // well, which keeps numerator and denominator equally long.
            if (section->getFilterOrder() == 1)
            {
                numerator = numerator.getProductWith (Polynomial ({ c[0], c[1] }));
                denominator = denominator.getProductWith (Polynomial ({ one, c[2] }));
            }
            else
            {
                numerator = numerator.getProductWith (Polynomial ({ c[0], c[1], c[2] }));
                denominator = denominator.getProductWith (Polynomial ({ one, c[3], c[4] }));
            }
        }
    };

    Polynomial numerator1 ({ one }), denominator1 ({ one }), numerator2 ({ one }), denominator2 ({ one });
    multiply (structure.directPath, numerator1, denominator1);
    multiply (structure.delayedPath, numerator2, denominator2);

    // The paths run in parallel, so this is the sum of two fractions over a common denominator.
    // The sum is not halved, as a constant positive gain does not change the phase.
    auto numerator = numerator1.getProductWith (denominator2).getSumWith (numerator2.getProductWith (denominator1));
    auto denominator = denominator1.getProductWith (denominator2);

    juce::dsp::IIR::Coefficients<float> filter;
    filter.coefficients.clear();
    // The result is normalised to a leading denominator value of 1, which is then left out of the
    // list. phaseAt relies on this layout to find where the denominator begins.
    const auto inversion = one / denominator[0];
    for (int i = 0; i <= numerator.getOrder(); ++i)
        filter.coefficients.add (numerator[i] * inversion);
    for (int i = 1; i <= denominator.getOrder(); ++i)
        filter.coefficients.add (denominator[i] * inversion);
    return filter;
}

// Takes the phase delay at a frequency so low that it stands for the delay at DC, counted in
// samples at the stage's higher rate. A pure one-sample delay has phase -2 pi f there, and so
// comes out as 1. The low frequency also keeps the phase well away from atan2's wrap at pi.
float groupDelayAtDc (const Structure& structure)
{
    constexpr auto frequency = 0.0001;
    return static_cast<float> (-phaseAt (equivalentFilter (structure), frequency)
                               / (frequency * juce::MathConstants<double>::twoPi));
}

// Coefficient 0 of an allpass section is its c, the one number the kernels need. A missing or
// empty section gives 0, with which the section is a plain delay of one sample.
float firstCoefficient (const juce::dsp::IIR::Coefficients<float>* section) noexcept
{
    return section != nullptr && ! section->coefficients.isEmpty() ? section->coefficients.getUnchecked (0) : 0.0f;
}

// The first-order allpass sections' coefficients: every direct-path section, then every
// delayed-path section after its leading pure delay. As in the framework, the first half
// (rounded up) of this list runs on the direct path and the rest on the delayed path.
void design (const Structure& structure, std::vector<float>& coefficients, int& directCount)
{
    coefficients.clear();
    for (auto* section : structure.directPath)
        coefficients.push_back (firstCoefficient (section));
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (firstCoefficient (structure.delayedPath.getObjectPointer (i)));

    // Integer division rounds the delayed share down: 7 sections split into 4 and 3, 6 into 3 and
    // 3.
    const auto count = static_cast<int> (coefficients.size());
    directCount = count - count / 2;
}

// One allpass cascade step per section: y = a x + s; s = x - a y.
template <size_t From, size_t To>
inline FourLanes runChain (const FourLanes* alphas, FourLanes* states, FourLanes x) noexcept
{
    for (size_t n = From; n < To; ++n)
    {
        // The state must be updated from the new y, before x is replaced. With a = 0.5, a zero
        // state and the input 1, 0, the outputs are 0.5 and 0.75, and the state goes to 0.75 and
        // then -0.375.
        const auto y = alphas[n] * x + states[n];
        states[n] = x - alphas[n] * y;
        x = y;
    }
    return x;
}

// The same steps with bounds known only at run time, over sections from up to but not including
// to. It works straight on the state memory, so nothing has to be copied back.
inline FourLanes runChain (const float* coefficients, FourLanes* states, int from, int to, FourLanes x) noexcept
{
    for (int n = from; n < to; ++n)
    {
        const auto alpha = FourLanes::fill (coefficients[n]);
        const auto y = alpha * x + states[n];
        states[n] = x - alpha * y;
        x = y;
    }
    return x;
}

// The chain lengths are fixed by the filter design; as template arguments they let the compiler
// keep every section's state in a register for the whole block. Any other shape takes the
// generic loop.
template <size_t Direct, size_t Total>
void upKernel (const float* coefficients, FourLanes* stateMemory, int, int, const float* input, float* output,
               int count) noexcept
{
    // Local copies cannot overlap the output buffer as far as the compiler can tell, so stores to
    // the output do not force the states to be read again.
    std::array<FourLanes, Total> alphas;
    std::array<FourLanes, Total> states;
    for (size_t n = 0; n < Total; ++n)
    {
        alphas[n] = FourLanes::fill (coefficients[n]);
        states[n] = stateMemory[n];
    }

    for (int i = 0; i < count; ++i)
    {
        // One frame of four lanes becomes two: both chains get the same x, the direct result is
        // the earlier frame and the delayed result the later one. Input and output must be
        // separate buffers, as the second frame written would land on input not yet read.
        const auto x = FourLanes::load (input + 4 * i);
        runChain<0, Direct> (alphas.data(), states.data(), x).store (output + 8 * i);
        runChain<Direct, Total> (alphas.data(), states.data(), x).store (output + 8 * i + 4);
    }

    // The next block continues from these states; without the copy back it would start from the
    // old ones and click at the boundary.
    for (size_t n = 0; n < Total; ++n)
        stateMemory[n] = states[n];
}

// Serves chain shapes that have no fixed-size kernel. The operations and their order match
// upKernel, so the choice changes the speed and not the samples.
void genericUpKernel (const float* coefficients, FourLanes* stateMemory, int direct, int total, const float* input,
                      float* output, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const auto x = FourLanes::load (input + 4 * i);
        runChain (coefficients, stateMemory, 0, direct, x).store (output + 8 * i);
        runChain (coefficients, stateMemory, direct, total, x).store (output + 8 * i + 4);
    }
}

// Coming down, the delayed path's output is used one sample later.
template <size_t Direct, size_t Total>
void downKernel (const float* coefficients, FourLanes* stateMemory, FourLanes& delayed, int, int, const float* input,
                 float* output, int count) noexcept
{
    std::array<FourLanes, Total> alphas;
    std::array<FourLanes, Total> states;
    for (size_t n = 0; n < Total; ++n)
    {
        alphas[n] = FourLanes::fill (coefficients[n]);
        states[n] = stateMemory[n];
    }
    // Each path passes DC at gain 1, so their sum is halved to keep the level. Going up needs no
    // such factor, since there the paths' outputs are interleaved and not added.
    const auto half = FourLanes::fill (0.5f);
    auto previous = delayed;

    for (int i = 0; i < count; ++i)
    {
        const auto direct = runChain<0, Direct> (alphas.data(), states.data(), FourLanes::load (input + 8 * i));
        // Of each input pair, the earlier frame feeds the direct path and the later one the
        // delayed path. The result of the later one waits in previous for the next output, which
        // also carries it over a block boundary through delayed.
        const auto next = runChain<Direct, Total> (alphas.data(), states.data(), FourLanes::load (input + 8 * i + 4));
        ((previous + direct) * half).store (output + 4 * i);
        previous = next;
    }

    delayed = previous;
    for (size_t n = 0; n < Total; ++n)
        stateMemory[n] = states[n];
}

// The run-time counterpart of downKernel, with the same delayed sample handed on between blocks.
void genericDownKernel (const float* coefficients, FourLanes* stateMemory, FourLanes& delayed, int directCount,
                        int total, const float* input, float* output, int count) noexcept
{
    const auto half = FourLanes::fill (0.5f);
    auto previous = delayed;

    for (int i = 0; i < count; ++i)
    {
        const auto direct = runChain (coefficients, stateMemory, 0, directCount, FourLanes::load (input + 8 * i));
        const auto next = runChain (coefficients, stateMemory, directCount, total, FourLanes::load (input + 8 * i + 4));
        ((previous + direct) * half).store (output + 4 * i);
        previous = next;
    }
    delayed = previous;
}

// A stage's two paths' samples side by side, as EightLanes holds them where there is AVX.
struct PathPair
{
    // The low half is also the earlier frame in memory, so load and store keep time order.
    FourLanes low, high;

    static PathPair join (FourLanes direct, FourLanes delayed) noexcept { return { direct, delayed }; }
    static PathPair load (const float* source) noexcept
    {
        return { FourLanes::load (source), FourLanes::load (source + 4) };
    }
    void store (float* target) const noexcept
    {
        low.store (target);
        high.store (target + 4);
    }
    FourLanes lowHalf() const noexcept { return low; }
    FourLanes highHalf() const noexcept { return high; }
};

// One stage's sections held in registers, the direct path's input and output in the low half of
// the paths and the delayed path's in the high half.
template <size_t Direct, size_t Total>
struct PlainChains
{
    using Paths = PathPair;

    std::array<FourLanes, Total> alphas;
    std::array<FourLanes, Total> states;

    // Reads Total coefficients and Total states, direct sections first, so the memory must come
    // from a design of exactly this shape.
    PlainChains (const float* coefficients, const FourLanes* stateMemory) noexcept
    {
        for (size_t n = 0; n < Total; ++n)
        {
            alphas[n] = FourLanes::fill (coefficients[n]);
            states[n] = stateMemory[n];
        }
    }

    void storeStates (FourLanes* stateMemory) const noexcept { std::copy (states.begin(), states.end(), stateMemory); }

    // The two calls touch separate ranges of the states, so neither path affects the other.
    Paths run (Paths x) noexcept
    {
        return { runChain<0, Direct> (alphas.data(), states.data(), x.low),
                 runChain<Direct, Total> (alphas.data(), states.data(), x.high) };
    }
};

// The three stages' chains of one direction, held in registers for a block.
template <class First, class Second, class Third>
struct StageChains
{
    First first;
    Second second;
    Third third;

    // Index 0 is the stage next to the base rate in both directions. Each chain loads its own
    // states here, and they go back to memory only through storeStates.
    TESK_LANES_KERNEL explicit StageChains (
        const std::array<Oversampler::ChainMemory, Oversampler::numStages>& memory) noexcept
        : first (memory[0].coefficients, memory[0].states), second (memory[1].coefficients, memory[1].states),
          third (memory[2].coefficients, memory[2].states)
    {
    }

    TESK_LANES_KERNEL void
    storeStates (const std::array<Oversampler::ChainMemory, Oversampler::numStages>& memory) const noexcept
    {
        first.storeStates (memory[0].states);
        second.storeStates (memory[1].states);
        third.storeStates (memory[2].states);
    }
};

// All three stages a base-rate sample at a time. Run stage by stage over a block, each stage's
// chain of sections waits on its own previous sample; run together, the stages' waits overlap.
// Every stage still sees its own samples in their order, so every float comes out the same.
template <class First, class Second, class Third>
TESK_LANES_KERNEL void upAllStages (const std::array<Oversampler::ChainMemory, Oversampler::numStages>& memory,
                                    const float* input, float* output, int count) noexcept
{
    StageChains<First, Second, Third> chains (memory);
    // These names are bound by reference, so running them changes chains itself. As copies they
    // would leave storeStates writing back the states from the start of the block.
    auto& [first, second, third] = chains;
    using Paths = typename First::Paths;

    for (int i = 0; i < count; ++i)
    {
        const auto x = FourLanes::load (input + 4 * i);
        const auto twice = first.run (Paths::join (x, x));
        // One base frame of 4 floats becomes 8 frames, 32 floats, so input frame 1 starts its
        // output at float 32.
        auto* frames = output + 32 * i;
        for (const auto y : { twice.lowHalf(), twice.highHalf() })
        {
            // The earlier sample has to pass through the second stage before the later one,
            // because both share its states. Each pass gives two samples, and the third stage
            // turns each of those into two frames of 8 floats together.
            const auto fourTimes = second.run (Paths::join (y, y));
            third.run (Paths::join (fourTimes.lowHalf(), fourTimes.lowHalf())).store (frames);
            third.run (Paths::join (fourTimes.highHalf(), fourTimes.highHalf())).store (frames + 8);
            frames += 16;
        }
    }

    chains.storeStates (memory);
}

// Coming down, each stage's delayed path's output is used one sample later.
template <class First, class Second, class Third>
TESK_LANES_KERNEL void downAllStages (const std::array<Oversampler::ChainMemory, Oversampler::numStages>& memory,
                                      const float* input, float* output, int count) noexcept
{
    StageChains<First, Second, Third> chains (memory);
    // Again references, so that the states advanced in the loop are the ones stored at the end.
    auto& [first, second, third] = chains;
    using Paths = typename First::Paths;
    const auto half = FourLanes::fill (0.5f);
    // Coming down reads and writes the delayed pointer of each stage, so none may be null here.
    // The chains going up carry a null there and are not fit for this function.
    auto previousFirst = *memory[0].delayed;
    auto previousSecond = *memory[1].delayed;
    auto previousThird = *memory[2].delayed;

    for (int i = 0; i < count; ++i)
    {
        const auto* frames = input + 32 * i;
        // The highest-rate stage goes first: 8 input frames are taken as four pairs and leave four
        // samples. The next loop pairs those into two, and the first stage makes the single
        // base-rate frame.
        std::array<FourLanes, 4> fourTimes;
        for (auto& sample : fourTimes)
        {
            const auto paths = third.run (Paths::load (frames));
            sample = (previousThird + paths.lowHalf()) * half;
            previousThird = paths.highHalf();
            frames += 8;
        }

        std::array<FourLanes, 2> twice;
        for (size_t n = 0; n < twice.size(); ++n)
        {
            const auto paths = second.run (Paths::join (fourTimes[2 * n], fourTimes[2 * n + 1]));
            // The held sample must be read before it is replaced on the next line, or the delayed
            // path would lose its one-sample delay.
            twice[n] = (previousSecond + paths.lowHalf()) * half;
            previousSecond = paths.highHalf();
        }

        const auto paths = first.run (Paths::join (twice[0], twice[1]));
        ((previousFirst + paths.lowHalf()) * half).store (output + 4 * i);
        previousFirst = paths.highHalf();
    }

    *memory[0].delayed = previousFirst;
    *memory[1].delayed = previousSecond;
    *memory[2].delayed = previousThird;
    chains.storeStates (memory);
}

// The shapes (direct sections, all sections) the framework's maximum-quality design gives the
// three stages, going up and coming down; kernels over all stages are written for these.
constexpr std::array<std::pair<size_t, size_t>, Oversampler::numStages> upShapes { { { 4, 7 }, { 3, 5 }, { 2, 4 } } };
// prepare compares the designed shapes with these tables before it uses the kernels over all
// stages. A change to the stage settings that alters a chain length must be matched here, or every
// block takes the stage-by-stage way.
constexpr std::array<std::pair<size_t, size_t>, Oversampler::numStages> downShapes { { { 3, 6 }, { 2, 4 }, { 2, 3 } } };

// Builds a chain type from a table entry, so that the plain and the paired chains cannot disagree
// about the shape of a stage.
template <template <size_t, size_t> class Chains, size_t Stage>
using UpStage = Chains<upShapes[Stage].first, upShapes[Stage].second>;
template <template <size_t, size_t> class Chains, size_t Stage>
using DownStage = Chains<downShapes[Stage].first, downShapes[Stage].second>;

// Fixes the template arguments to give an ordinary function, whose address prepare can keep in a
// pointer.
void upDesignedStages (const std::array<Oversampler::ChainMemory, Oversampler::numStages>& memory, const float* input,
                       float* output, int count) noexcept
{
    upAllStages<UpStage<PlainChains, 0>, UpStage<PlainChains, 1>, UpStage<PlainChains, 2>> (memory, input, output,
                                                                                            count);
}

void downDesignedStages (const std::array<Oversampler::ChainMemory, Oversampler::numStages>& memory, const float* input,
                         float* output, int count) noexcept
{
    downAllStages<DownStage<PlainChains, 0>, DownStage<PlainChains, 1>, DownStage<PlainChains, 2>> (memory, input,
                                                                                                    output, count);
}

#if TESK_EIGHT_LANES
// With AVX the two paths run side by side, the direct path's sections in the low half of the
// lanes and the delayed path's in the high half, so one step works a section of each. The design
// gives the direct path as many sections as the delayed one or one more, which runs alone after.
// Every lane still sees its own sections' float operations in their order. The kernels are
// compiled for AVX in their entries (KernelSet.h).
namespace paired
{
template <size_t Direct, size_t Total>
struct PairedChains
{
    using Paths = EightLanes;
    static constexpr size_t delayedCount = Total - Direct;
    // For the shape 4, 7 the sections 0 and 4, 1 and 5, and 2 and 6 run as pairs and section 3
    // runs alone; for 3, 6 there are three pairs and nothing is left over.
    static constexpr bool directHasOneMore = Direct > delayedCount;
    static_assert (Direct == delayedCount || Direct == delayedCount + 1);

    std::array<EightLanes, delayedCount> alphas;
    std::array<EightLanes, delayedCount> states;
    FourLanes lastAlpha {};
    FourLanes lastState {};

    TESK_LANES_KERNEL PairedChains (const float* coefficients, const FourLanes* stateMemory) noexcept
    {
        for (size_t n = 0; n < delayedCount; ++n)
        {
            // The low half holds direct section n and the high half delayed section n, which sits
            // Direct places further on in the coefficient list.
            alphas[n] =
                EightLanes::join (FourLanes::fill (coefficients[n]), FourLanes::fill (coefficients[Direct + n]));
            states[n] = EightLanes::join (stateMemory[n], stateMemory[Direct + n]);
        }
        if constexpr (directHasOneMore)
        {
            lastAlpha = FourLanes::fill (coefficients[Direct - 1]);
            lastState = stateMemory[Direct - 1];
        }
    }

    TESK_LANES_KERNEL void storeStates (FourLanes* stateMemory) const noexcept
    {
        for (size_t n = 0; n < delayedCount; ++n)
        {
            // Undoes the pairing, so the state memory has the same layout as with the plain chains
            // and does not depend on which kernel ran.
            stateMemory[n] = states[n].lowHalf();
            stateMemory[Direct + n] = states[n].highHalf();
        }
        if constexpr (directHasOneMore)
            stateMemory[Direct - 1] = lastState;
    }

    // The direct path's input in the low half and the delayed path's in the high half, their
    // outputs in the same places.
    TESK_LANES_KERNEL EightLanes run (EightLanes x) noexcept
    {
        for (size_t n = 0; n < delayedCount; ++n)
        {
            const auto y = alphas[n] * x + states[n];
            states[n] = x - alphas[n] * y;
            x = y;
        }
        if constexpr (! directHasOneMore)
            return x;

        // Only the low half still has a section to pass; the delayed path's result in the high
        // half is already complete and is joined on unchanged.
        auto direct = x.lowHalf();
        const auto y = lastAlpha * direct + lastState;
        lastState = direct - lastAlpha * y;
        return EightLanes::join (y, x.highHalf());
    }
};

template <size_t Direct, size_t Total>
TESK_LANES_KERNEL void upKernel (const float* coefficients, FourLanes* stateMemory, int, int, const float* input,
                                 float* output, int count) noexcept
{
    PairedChains<Direct, Total> chains (coefficients, stateMemory);
    for (int i = 0; i < count; ++i)
    {
        const auto x = FourLanes::load (input + 4 * i);
        // The joined result is already the direct frame followed by the delayed one, so a single
        // store writes both output frames in time order.
        chains.run (EightLanes::join (x, x)).store (output + 8 * i);
    }
    chains.storeStates (stateMemory);
}

template <size_t Direct, size_t Total>
TESK_LANES_KERNEL void downKernel (const float* coefficients, FourLanes* stateMemory, FourLanes& delayed, int, int,
                                   const float* input, float* output, int count) noexcept
{
    PairedChains<Direct, Total> chains (coefficients, stateMemory);
    const auto half = FourLanes::fill (0.5f);
    auto previous = delayed;
    for (int i = 0; i < count; ++i)
    {
        // The input pair is already laid out with the direct path's frame first, so it can be
        // loaded whole, without a join.
        const auto paths = chains.run (EightLanes::load (input + 8 * i));
        ((previous + paths.lowHalf()) * half).store (output + 4 * i);
        previous = paths.highHalf();
    }
    delayed = previous;
    chains.storeStates (stateMemory);
}

TESK_LANES_KERNEL void upDesignedStages (const std::array<Oversampler::ChainMemory, Oversampler::numStages>& memory,
                                         const float* input, float* output, int count) noexcept
{
    upAllStages<UpStage<PairedChains, 0>, UpStage<PairedChains, 1>, UpStage<PairedChains, 2>> (memory, input, output,
                                                                                               count);
}

TESK_LANES_KERNEL void downDesignedStages (const std::array<Oversampler::ChainMemory, Oversampler::numStages>& memory,
                                           const float* input, float* output, int count) noexcept
{
    downAllStages<DownStage<PairedChains, 0>, DownStage<PairedChains, 1>, DownStage<PairedChains, 2>> (memory, input,
                                                                                                       output, count);
}

} // namespace paired
#endif

// The shapes the framework's maximum-quality design gives its three stages, up and down.
template <size_t Direct, size_t Total>
bool pick (int direct, int total, [[maybe_unused]] dsp::arch::KernelSet kernels, Oversampler::UpKernel& up,
           Oversampler::DownKernel& down) noexcept
{
    // On a mismatch up and down are left as they were, so the caller can try one shape after
    // another.
    if (static_cast<size_t> (direct) != Direct || static_cast<size_t> (total) != Total)
        return false;
    up = upKernel<Direct, Total>;
    down = downKernel<Direct, Total>;
#if TESK_EIGHT_LANES
    // The plain kernels are already set at this point, so without the wider instruction set they
    // simply stay.
    if (kernels == dsp::arch::KernelSet::eightLanes)
    {
        up = dsp::arch::eightLaneEntry<paired::upKernel<Direct, Total>>;
        down = dsp::arch::eightLaneEntry<paired::downKernel<Direct, Total>>;
    }
#endif
    return true;
}

// Filter states this small are flushed at the end of every block, as the framework does to
// keep denormals out.
constexpr float snapLimit = 1.0e-8f;

// The limit itself and NaN become 0 too, so a bad input cannot circulate in a section beyond the
// end of its block. The down delays are left out, as they only feed forward and never return to
// themselves.
void snapStates (std::vector<FourLanes>& states) noexcept
{
    for (auto& state : states)
        state = FourLanes::snapToZero (state, snapLimit);
}
} // namespace

void Oversampler::pickKernels (int direct, int total, dsp::arch::KernelSet kernels, UpKernel& up,
                               DownKernel& down) noexcept
{
    // The generic kernels go in first and stay if none of the shapes fits.
    up = genericUpKernel;
    down = genericDownKernel;
    // The chain of || stops at the first match, and its result is not needed. Shape 3, 6 fails the
    // first test, matches the second and skips the rest. Together the five cover every entry in
    // upShapes and downShapes.
    pick<4, 7> (direct, total, kernels, up, down) || pick<3, 6> (direct, total, kernels, up, down)
        || pick<3, 5> (direct, total, kernels, up, down) || pick<2, 4> (direct, total, kernels, up, down)
        || pick<2, 3> (direct, total, kernels, up, down);
}

// Allocates and designs, so it belongs outside the audio callback. Later blocks may not be longer
// than maxBlockSize, as every buffer is sized from it.
void Oversampler::prepare (int maxBlockSize)
{
    const auto kernels = dsp::arch::kernelSet();
    maxSamples = std::max (1, maxBlockSize);
    baseFrames.assign (static_cast<size_t> (numLanes * maxSamples), 0.0f);

    auto uncompensated = 0.0f;
    auto order = 1;
    auto designed = true;
    const auto shape = [] (const AllpassChain& chain) {
        return std::pair { static_cast<size_t> (chain.directCount), chain.coefficients.size() };
    };
    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = stages[static_cast<size_t> (s)];
        const auto settings = stageSettings (s);
        const auto structureUp = designHalfBand (settings.widthUp, settings.stopUpDb);
        const auto structureDown = designHalfBand (settings.widthDown, settings.stopDownDb);
        design (structureUp, stage.up.coefficients, stage.up.directCount);
        design (structureDown, stage.down.coefficients, stage.down.directCount);
        pickKernels (stage.up.directCount, static_cast<int> (stage.up.coefficients.size()), kernels, stage.up.upKernel,
                     stage.up.downKernel);
        pickKernels (stage.down.directCount, static_cast<int> (stage.down.coefficients.size()), kernels,
                     stage.down.upKernel, stage.down.downKernel);
        stage.up.states.assign (stage.up.coefficients.size(), FourLanes::fill (0.0f));
        stage.down.states.assign (stage.down.coefficients.size(), FourLanes::fill (0.0f));

        // These entries are raw pointers into the vectors sized just above, so they have to be set
        // after the assigns and renewed whenever those vectors are resized. Only the chain coming
        // down has a delayed sample to point to.
        chainsGoingUp[static_cast<size_t> (s)] = { stage.up.coefficients.data(), stage.up.states.data(), nullptr };
        chainsComingDown[static_cast<size_t> (s)] = { stage.down.coefficients.data(), stage.down.states.data(),
                                                      &stage.downDelay };
        // One flag covers both directions, so a single stage of another shape sends going up and
        // coming down to the separate kernels.
        designed = designed && shape (stage.up) == upShapes[static_cast<size_t> (s)]
                   && shape (stage.down) == downShapes[static_cast<size_t> (s)];

        // order is the stage's rate relative to the base: 2, 4 and then 8. It is raised before it
        // sizes the buffer, which holds the stage's output going up.
        order *= 2;
        stage.frames.assign (static_cast<size_t> (numLanes * maxSamples * order), 0.0f);

        auto stageLatency = groupDelayAtDc (structureUp);
        stageLatency += groupDelayAtDc (structureDown);
        // The delays are counted in samples at this stage's rate, so dividing by order turns them
        // into base-rate samples: 8 samples in the last stage are worth 1.
        uncompensated += stageLatency / static_cast<float> (order);
    }

    // A null pointer tells the process methods to run stage by stage, so pointers from an earlier
    // prepare must not survive.
    upAllStages = downAllStages = nullptr;
    if (designed)
    {
        upAllStages = upDesignedStages;
        downAllStages = downDesignedStages;
#if TESK_EIGHT_LANES
        if (kernels == dsp::arch::KernelSet::eightLanes)
        {
            upAllStages = dsp::arch::eightLaneEntry<paired::upDesignedStages>;
            downAllStages = dsp::arch::eightLaneEntry<paired::downDesignedStages>;
        }
#endif
    }

    // The fractional delay that rounds the latency up to the next whole sample; below 0.618
    // samples the Thiran allpass is poorly behaved, so a whole sample is added.
    auto fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));
    // A latency that is already whole gives exactly 1 above, and needs no extra delay. A latency
    // of 5.3 gives 0.7 and a total of 6; one of 5.6 gives 0.4, which becomes 1.4, for a total of
    // 7.
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;

    delay.active = fractionalDelay > 0.0f;
    delay.whole = static_cast<int> (std::floor (fractionalDelay));
    delay.fraction = fractionalDelay - static_cast<float> (delay.whole);
    // A whole sample is moved into the allpass when its own part would be too small. A delay of
    // 1.4 splits into 1 and 0.4, and then becomes 0 and 1.4.
    if (delay.fraction < 0.618f && delay.whole >= 1)
    {
        delay.fraction++;
        delay.whole--;
    }
    // A first-order allpass with this alpha delays low frequencies by fraction samples. A fraction
    // of 1.4 gives -0.4 / 2.4, about -0.167.
    delay.alpha = (1.0f - delay.fraction) / (1.0f + delay.fraction);

    latency = uncompensated + fractionalDelay;
    reset();
}

// Clears the signal memory and keeps the coefficients, kernels and sizes. Nothing is allocated,
// and the next block starts as if silence had gone before it.
void Oversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        std::fill (stage.up.states.begin(), stage.up.states.end(), FourLanes::fill (0.0f));
        std::fill (stage.down.states.begin(), stage.down.states.end(), FourLanes::fill (0.0f));
        stage.downDelay = FourLanes::fill (0.0f);
        std::fill (stage.frames.begin(), stage.frames.end(), 0.0f);
    }
    delay.ring.fill (FourLanes::fill (0.0f));
    delay.previous = FourLanes::fill (0.0f);
    delay.position = 0;
}

// Needs numSamples readable floats in each lane, and no more samples than prepare allowed for. The
// returned buffer holds eight frames of four lanes per input sample and is written over by the
// next call.
float* Oversampler::processUp (const std::array<const float*, numLanes>& lanes, int numSamples) noexcept
{
    // The lanes are interleaved so that one load picks up the same instant of all of them. This
    // copy also lets the caller hand the same arrays to processDown as its output.
    auto* base = baseFrames.data();
    for (int i = 0; i < numSamples; ++i)
        for (int lane = 0; lane < numLanes; ++lane)
            base[numLanes * i + lane] = lanes[static_cast<size_t> (lane)][i];

    if (upAllStages != nullptr)
    {
        auto* frames = stages.back().frames.data();
        upAllStages (chainsGoingUp, base, frames, numSamples);
        // Flushing after all stages gives the same states as flushing each one after its own run,
        // since no stage reads another's states.
        for (auto& stage : stages)
            snapStates (stage.up.states);
        return frames;
    }

    const float* input = base;
    auto count = numSamples;
    for (auto& stage : stages)
    {
        auto& chain = stage.up;
        chain.upKernel (chain.coefficients.data(), chain.states.data(), chain.directCount,
                        static_cast<int> (chain.coefficients.size()), input, stage.frames.data(), count);
        snapStates (chain.states);
        // Each stage reads the buffer the one before it has just filled, with twice as many
        // frames: 64 base samples become 128, 256 and then 512.
        input = stage.frames.data();
        count *= 2;
    }

    return stages.back().frames.data();
}

// Takes the same numSamples as the processUp call before it, since the high-rate input is found in
// the last stage's buffer and not passed in.
void Oversampler::processDown (const std::array<float*, numLanes>& lanes, int numSamples) noexcept
{
    if (downAllStages != nullptr)
    {
        downAllStages (chainsComingDown, stages.back().frames.data(), baseFrames.data(), numSamples);
        for (auto& stage : stages)
            snapStates (stage.down.states);
    }
    else
    {
        // count is the number of frames a stage puts out, half of what it reads. For 64 samples
        // the stages put out 256, 128 and 64.
        auto count = numSamples * factor / 2;
        for (int s = numStages - 1; s >= 0; --s)
        {
            auto& stage = stages[static_cast<size_t> (s)];
            auto& chain = stage.down;
            // Each stage writes into the next lower stage's buffer, over what going up left there,
            // and the lowest writes into the base frames.
            auto* output = s > 0 ? stages[static_cast<size_t> (s - 1)].frames.data() : baseFrames.data();
            chain.downKernel (chain.coefficients.data(), chain.states.data(), stage.downDelay, chain.directCount,
                              static_cast<int> (chain.coefficients.size()), stage.frames.data(), output, count);
            snapStates (chain.states);
            count /= 2;
        }
    }

    auto* base = baseFrames.data();
    if (delay.active)
    {
        const auto alpha = FourLanes::fill (delay.alpha);
        constexpr auto size = static_cast<size_t> (FractionalDelay::size);
        // The wrap is tested before the subtraction because the positions are unsigned and 0 - 1
        // would become a huge index.
        const auto stepDown = [] (size_t position) { return position == 0 ? size - 1 : position - 1; };

        // Write and read positions move down together, so the newest sample sits at the read
        // position and older ones above it.
        auto write = static_cast<size_t> (delay.position);
        auto newer = (write + static_cast<size_t> (delay.whole)) % size;
        auto older = (newer + 1) % size;
        auto previous = delay.previous;
        for (int i = 0; i < numSamples; ++i)
        {
            // The new sample is stored before the reads, because with a whole part of 0 the newer
            // position is this very slot.
            delay.ring[write] = FourLanes::load (base + numLanes * i);
            // The output is x[older] + alpha (x[newer] - y[previous]), a first-order allpass. A
            // fraction of 0 would make alpha 1 and put its pole on the unit circle, so that case
            // passes the sample through instead.
            const auto output =
                delay.fraction == 0.0f ? delay.ring[newer] : delay.ring[older] + alpha * (delay.ring[newer] - previous);
            previous = output;
            output.store (base + numLanes * i);
            write = stepDown (write);
            newer = stepDown (newer);
            older = stepDown (older);
        }
        // The last output and the write position are all the next block needs besides the ring;
        // both read positions are worked out from the write position again.
        delay.previous = previous;
        delay.position = static_cast<int> (write);
    }

    for (int i = 0; i < numSamples; ++i)
        for (int lane = 0; lane < numLanes; ++lane)
            lanes[static_cast<size_t> (lane)][i] = base[numLanes * i + lane];
}
