/*
 * Runs each vectorised kernel and each whole stage built on one beside a plain scalar version of
 * the same arithmetic, feeding both the same seeded signals and, nearly everywhere, comparing
 * results bit by bit. Kernels are reached through a dispatcher that hands a generic lambda the
 * lane type to use, so one test body covers four and eight lanes; the wider path is entered only
 * after asking the processor for it. Stateful code is fed many samples or several blocks and its
 * state checked too where it is exposed, because an error there may surface only later. The
 * loudness compensation alone is held to a tolerance.
 */
#include "CoreRig.h"
#include "processor/chain/OutputStage.h"
#include "processor/dsp/BandPassFilter.h"
#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/FastMath.h"
#include "processor/dsp/Oversampler.h"
#include "processor/dsp/SpectrumFft.h"
#include "processor/dsp/arch/KernelSet.h"
#include "processor/stages/CharacterStage.h"
#include "processor/stages/DeEsser.h"
#include "processor/stages/ResonanceSuppressor.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

// The fast paths against the plain scalar code they replace: each lane must give exactly the
// float the scalar code gives, NaN and signed zeros included.
namespace
{
// Stricter than ==, which calls -0.0f and 0.0f equal and a NaN unequal to itself. Here two NaNs
// match only if their sign and payload match as well.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// Gives count values from -amplitude up to amplitude, the same ones for the same seed. A draw of
// 0.25 at amplitude 0.8 becomes 0.8 * (0.5 - 1) = -0.4.
std::vector<float> randomFrames (int count, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> frames (static_cast<size_t> (count));
    for (auto& frame : frames)
        frame = amplitude * (random.nextFloat() * 2.0f - 1.0f);
    return frames;
}

// Does not ask whether the processor has eight lanes: the tests check hasEightLanes() before they
// pass true.
dsp::arch::KernelSet kernelSet (bool eightLanes)
{
    return eightLanes ? dsp::arch::KernelSet::eightLanes : dsp::arch::KernelSet::fourLanes;
}
} // namespace

TEST (Lanes, ComparisonsTreatNaNAndSignedZerosAsTheScalarCodeDoes)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // The values lie on both sides of each limit used below: 6 and -6 outside the clamp to 5, 0.3
    // just above the 0.25 floor, and 1e-9 and 1e-7 either side of the 1e-8 snapping threshold.
    // Their number must stay a multiple of four, since each load reads four floats.
    const std::array<float, 12> values {
        nan, -0.0f, 0.0f, -6.0f, 6.0f, 0.3f, -1e-9f, 1e-9f, 1e-7f, -1e-7f, 1.0f, -1.0f
    };

    for (size_t i = 0; i < values.size(); i += 4)
    {
        const auto x = FourLanes::load (values.data() + i);
        std::array<float, 4> clamped {}, larger {}, snapped {}, absolute {};
        FourLanes::clamp (x, FourLanes::fill (-5.0f), FourLanes::fill (5.0f)).store (clamped.data());
        FourLanes::max (x, FourLanes::fill (0.25f)).store (larger.data());
        FourLanes::snapToZero (x, 1.0e-8f).store (snapped.data());
        FourLanes::abs (x).store (absolute.data());

        for (size_t lane = 0; lane < 4; ++lane)
        {
            const auto v = values[i + lane];
            auto snappedScalar = v;
            // The condition is a negated "outside the band" so that NaN, for which both
            // comparisons are false, becomes 0 too. Written as "inside the band", it would let NaN
            // through.
            if (! (v < -1.0e-8f || v > 1.0e-8f))
                snappedScalar = 0.0f;
            EXPECT_TRUE (sameBits (clamped[lane], dsp::clamp (v, -5.0f, 5.0f))) << v;
            // The argument order matters: std::max returns its first argument when the comparison
            // is false, so a NaN in v stays NaN, while std::max (0.25f, v) would give 0.25.
            EXPECT_TRUE (sameBits (larger[lane], std::max (v, 0.25f))) << v;
            EXPECT_TRUE (sameBits (snapped[lane], snappedScalar)) << v;
            EXPECT_TRUE (sameBits (absolute[lane], std::abs (v))) << v;
        }
    }
}

namespace
{
// A positive normal float's exponent and mantissa eight lanes at a time, through a kernel.
template <typename L>
TESK_LANES_KERNEL void splitLanes (const float* x, float* exponents, float* mantissas) noexcept
{
    // Covers eight floats whatever the lane type, in two steps for FourLanes and eight for
    // OneLane, so the width must divide eight or the last load and store would run past the
    // arrays.
    for (size_t i = 0; i < 8; i += L::width)
    {
        L::exponentOf (L::load (x + i)).store (exponents + i);
        L::mantissaOf (L::load (x + i)).store (mantissas + i);
    }
}
} // namespace

// The lane types' exponent and mantissa split against the plain frexp, over every exponent.
TEST (Lanes, ExponentAndMantissaAreTheScalarSplit)
{
    // From the smallest normal exponent to the largest, each with the lowest mantissa, the one
    // just above it, the highest below 2 and two between. That is 254 * 5 = 1270 values, and two
    // ones pad them to 1272 for the groups of eight. Zeros, denormals and infinities are left out,
    // as the split is meant for positive normal floats.
    std::vector<float> values;
    for (int e = -126; e <= 127; ++e)
        for (const auto m : { 1.0f, 1.5f, std::nextafter (2.0f, 0.0f), 1.0f + 0x1p-23f, 1.41421356f })
            values.push_back (std::ldexp (m, e));
    while (values.size() % 8 != 0)
        values.push_back (1.0f);

    for (size_t i = 0; i < values.size(); i += 8)
    {
        std::array<float, 8> four {}, fourMantissas {}, one {}, oneMantissas {};
        splitLanes<FourLanes> (values.data() + i, four.data(), fourMantissas.data());
        splitLanes<OneLane> (values.data() + i, one.data(), oneMantissas.data());
#if TESK_EIGHT_LANES
        // Both guards are needed: the macro says that the build contains the eight-lane code, this
        // call that the processor running the test can execute it.
        if (dsp::arch::hasEightLanes())
        {
            std::array<float, 8> eight {}, eightMantissas {};
            dsp::arch::run (dsp::arch::KernelSet::eightLanes,
                            [&] (auto lanes) TESK_LANES_LAMBDA {
                                // The lambda's argument only carries the lane type in its nested
                                // type, which is how the dispatcher tells a generic body which
                                // width to compile for.
                                splitLanes<typename decltype (lanes)::type> (values.data() + i, eight.data(),
                                                                             eightMantissas.data());
                            });
            EXPECT_EQ (std::memcmp (eight.data(), four.data(), sizeof four), 0);
            EXPECT_EQ (std::memcmp (eightMantissas.data(), fourMantissas.data(), sizeof four), 0);
        }
#endif
        for (size_t lane = 0; lane < 8; ++lane)
        {
            // frexp puts the mantissa in [0.5, 1) while the lanes put it in [1, 2), so the
            // expected exponent is one lower and the mantissa doubled. For 6, frexp gives 0.75 and
            // 3, and the lanes must give 1.5 and 2.
            auto e = 0;
            const auto m = std::frexp (values[i + lane], &e); // [0.5, 1)
            EXPECT_EQ (four[lane], static_cast<float> (e - 1)) << values[i + lane];
            EXPECT_EQ (fourMantissas[lane], 2.0f * m) << values[i + lane];
            EXPECT_TRUE (sameBits (one[lane], four[lane]));
            EXPECT_TRUE (sameBits (oneMantissas[lane], fourMantissas[lane]));
        }
    }
}

namespace
{
constexpr size_t bankBands = 7; // one lane of padding
using BandBank = BandPassBank<bankBands>;

// Advances the filters and their envelopes by one input sample, shared by all bands. y receives
// the padding lane as well, so it needs room for BandBank::lanes floats, not just bankBands.
void runBank (bool eightLanes, const BandBank::Coefficients& c, BandBank::State& state, float x, float rise, float fall,
              float* y)
{
    dsp::arch::run (kernelSet (eightLanes), [&] (auto lanes) TESK_LANES_LAMBDA
                    { BandBank::run<typename decltype (lanes)::type> (c, state, x, rise, fall, y); });
}

// Moves values one step towards targets in place, so a caller that still needs the old values must
// keep a copy.
void followBank (bool eightLanes, BandBank::Values& values, const BandBank::Values& targets, float rise, float fall)
{
    dsp::arch::run (kernelSet (eightLanes), [&] (auto lanes) TESK_LANES_LAMBDA
                    { BandBank::follow<typename decltype (lanes)::type> (values, targets, rise, fall); });
}

// Four lanes always; eight where this processor can run them.
std::vector<bool> laneWidths()
{
    return dsp::arch::hasEightLanes() ? std::vector<bool> { false, true } : std::vector<bool> { false };
}
} // namespace

// Runs the filters and the envelope of their power sample by sample in both forms, since each
// output depends on the state that all the earlier samples left behind.
TEST (Lanes, BandPassBankEqualsTheScalarBandPassAndEnvelope)
{
    const std::array<float, bankBands> frequencies { 420.0f, 720.0f, 1150.0f, 1900.0f, 3100.0f, 4900.0f, 7600.0f };
    constexpr float rise = 0.97f, fall = 0.9995f;

    BandBank::Coefficients bank;
    std::array<BandPassCoefficients, bankBands> scalar {};
    for (size_t band = 0; band < bankBands; ++band)
    {
        // The bank is loaded from the very coefficients the scalar filter uses, so a mismatch can
        // only come from running the filters, not from designing them.
        scalar[band] = BandPassCoefficients::make (frequencies[band], 3.3f, 48000.0);
        bank.set (band, scalar[band]);
    }
    const auto input = randomFrames (20000, 0.8f, 3);

    for (const auto eightLanes : laneWidths())
    {
        SCOPED_TRACE (eightLanes ? "eight lanes" : "four lanes");
        // Bank and scalar states start afresh for each lane width; carried over, the second width
        // would start from the end of the first run.
        BandBank::State state;
        std::array<BandPassState, bankBands> scalarStates {};
        std::array<float, bankBands> envelopes {};

        for (const auto x : input)
        {
            std::array<float, BandBank::lanes> y {};
            runBank (eightLanes, bank, state, x, rise, fall, y.data());

            for (size_t band = 0; band < bankBands; ++band)
            {
                const auto expected = runBandPass (scalar[band], scalarStates[band], x);
                const auto power = expected * expected;
                auto& env = envelopes[band];
                // A power equal to the envelope takes the fall branch, and the kernel must choose
                // alike. From an envelope of 0, a power of 0.04 gives 0.03 * 0.04 = 0.0012;
                // silence after it gives 0.9995 * 0.0012 = 0.0011994.
                env = power > env ? rise * env + (1.0f - rise) * power : fall * env + (1.0f - fall) * power;
                ASSERT_TRUE (sameBits (y[band], expected)) << "band " << band;
                // Asserted rather than expected: once a state differs, the samples after it would
                // differ as well and bury the first failure.
                ASSERT_TRUE (sameBits (state.env[band], env)) << "band " << band;
            }
            // No coefficients were set for this lane, so it must add nothing for code that sums or
            // scans whole vectors.
            EXPECT_EQ (y[bankBands], 0.0f) << "the padding lane stays silent";
        }
    }
}

// Checks a single step from chosen values, where the bank test above reaches only the states its
// signal happens to produce.
TEST (Lanes, BandFollowEqualsTheScalarOnePoleStep)
{
    // Targets above, below and equal to their values (0.123 is a value where a step with rise
    // and one with fall round differently), NaN on either side, and the padding lane.
    const BandBank::Values values { 0.2f, 0.8f, 0.123f, 0.0f, std::nanf (""), 0.3f, -0.0f, 1.0f };
    // Lane by lane against the values above: 0.2 rises to 0.9, 0.8 falls to 0.1, two pairs are
    // equal, a NaN sits first among the values and then among the targets, -0 meets 0, and the
    // padding lane falls from 1 almost to nothing.
    const BandBank::Values targets { 0.9f, 0.1f, 0.123f, 0.0f, 0.4f, std::nanf (""), 0.0f, 1e-30f };
    for (const auto eightLanes : laneWidths())
        for (const auto& [rise, fall] :
             { std::pair { 0.9f, 0.999f }, std::pair { 0.0f, 1.0f }, std::pair { 0.5f, 0.5f } })
        {
            auto followed = values;
            followBank (eightLanes, followed, targets, rise, fall);

            for (size_t band = 0; band < values.size(); ++band)
            {
                // Equal values and NaN on either side make the comparison false and so take fall.
                // With 0.9 and 0.999, 0.2 moves to 0.9 * 0.2 + 0.1 * 0.9 = 0.27, and 0.8 to 0.999
                // * 0.8 + 0.001 * 0.1 = 0.7993. The pair 0 and 1 jumps to a higher target and
                // holds against a lower one.
                const auto c = targets[band] > values[band] ? rise : fall;
                const auto expected = c * values[band] + (1.0f - c) * targets[band];
                EXPECT_TRUE (sameBits (followed[band], expected))
                    << (eightLanes ? "eight" : "four") << " lanes, band " << band << ", rise " << rise << ", fall "
                    << fall << ": " << followed[band] << " instead of " << expected;
            }
        }
}

namespace
{
// One lane of an allpass cascade as plain floats: y = a x + s; s = x - a y, section by section.
float runPlainChain (const std::vector<float>& coefficients, std::vector<float>& states, size_t from, size_t to,
                     float x)
{
    // Runs only the sections from from up to but not including to, so that one coefficient vector
    // and one state vector can hold the direct path's sections followed by the delayed path's.
    for (auto n = from; n < to; ++n)
    {
        const auto y = coefficients[n] * x + states[n];
        // The new state needs this section's input and output, so x may be overwritten only
        // afterwards. With a coefficient of 0.5 and a zero state, an input of 1 gives y = 0.5 and
        // leaves 1 - 0.25 = 0.75, which is the next output if the input falls to 0.
        states[n] = x - coefficients[n] * y;
        x = y;
    }
    return x;
}
} // namespace

// A render must not depend on the processor: the band stages give the same bits on four lanes
// and on eight, stereo and mono, with the de-esser's audition signal among its outputs.
TEST (Lanes, BandStagesGiveTheSameBitsOnFourAndEightLanes)
{
    if (! dsp::arch::hasEightLanes())
        GTEST_SKIP() << "this processor has no eight-lane path";

    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto source = testing_signals::speech();
    ASSERT_GT (source.getNumSamples(), 4 * block) << "the speech recording is missing";
    // At most one second. The channels carry the speech at different levels, so results that land
    // in the wrong channel do not pass for right ones.
    const auto length = std::min (source.getNumSamples(), static_cast<int> (rate));
    auto stereo = testing_signals::noise (2, length, 0.05f, 7);
    for (int c = 0; c < 2; ++c)
        stereo.addFrom (c, 0, source, 0, 0, length, c == 0 ? 1.0f : 0.7f);

    struct Outputs
    {
        juce::AudioBuffer<float> wet, weight, audition;
    };
    // Builds both stages anew for each call, so no state passes between the runs being compared.
    const auto render = [&] (int channels, bool eightLanes)
    {
        Outputs out { juce::AudioBuffer<float> (channels, length), juce::AudioBuffer<float> (1, length),
                      juce::AudioBuffer<float> (channels, length) };
        for (int c = 0; c < channels; ++c)
            out.wet.copyFrom (c, 0, stereo, c, 0, length);
        out.audition.clear();

        // The stages take the kernel set in force when they are prepared.
        const dsp::arch::ScopedKernelSet kernels (kernelSet (eightLanes));
        ResonanceSuppressor resonance;
        resonance.prepare ({ rate, block });
        DeEsser deEsser;
        deEsser.prepare ({ { rate, block }, false, true });
        DeEsserSettings settings;
        settings.amountPercent = 100.0f;
        settings.delta = true;

        for (int start = 0; start < length; start += block)
        {
            // The last block may be shorter: 48000 samples make 187 blocks of 256 and one of 128,
            // which also takes the stages through a block below the prepared size.
            const auto n = std::min (block, length - start);
            // These buffers refer to the memory of out at an offset rather than owning samples, so
            // what the stages write lands directly in the result.
            juce::AudioBuffer<float> wet (out.wet.getArrayOfWritePointers(), channels, start, n);
            juce::AudioBuffer<float> weight (out.weight.getArrayOfWritePointers(), 1, start, n);
            juce::AudioBuffer<float> audition (out.audition.getArrayOfWritePointers(), channels, start, n);
            resonance.process (wet, channels, n, { 100.0f });
            // Works on the signal the resonance stage has just changed in place, so a difference
            // between lane widths in that stage can reach the de-esser's outputs as well.
            deEsser.process (wet, channels, n, settings, { weight, audition });
        }
        return out;
    };
    const auto sameBuffers = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // Takes the channel count and length from a alone, so b must be at least as large. That
        // allows a mono result to be compared with the stereo source, provided the result comes
        // first.
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c),
                             sizeof (float) * static_cast<size_t> (a.getNumSamples()))
                != 0)
                return false;
        return true;
    };

    for (const auto channels : { 2, 1 })
    {
        SCOPED_TRACE (testing::Message() << channels << " channels");
        const auto four = render (channels, false);
        const auto eight = render (channels, true);
        // Without this, two stages that passed their input through untouched would agree on every
        // bit and prove nothing.
        EXPECT_FALSE (sameBuffers (four.wet, stereo)) << "the stages must have acted";
        EXPECT_TRUE (sameBuffers (four.wet, eight.wet));
        EXPECT_TRUE (sameBuffers (four.weight, eight.weight));
        EXPECT_TRUE (sameBuffers (four.audition, eight.audition));
    }
}

// Follows each lane of the up and down kernels with one-lane allpass chains, for each split of the
// sections into a direct and a delayed path.
TEST (Lanes, OversamplerKernelsEqualThePlainAllpassChains)
{
    // The shapes the filter design gives its stages, each with its own kernel, and one that only
    // the generic kernel takes.
    constexpr int lanes = Oversampler::numLanes;
    constexpr int count = 300;
    const auto shapes = { std::pair { 4, 7 }, std::pair { 3, 6 }, std::pair { 3, 5 },
                          std::pair { 2, 4 }, std::pair { 2, 3 }, std::pair { 3, 4 } };
    for (const auto& [direct, total] : shapes)
        for (const auto eightLanes : { false, true })
        {
            if (eightLanes && ! dsp::arch::hasEightLanes())
                continue;
            SCOPED_TRACE (testing::Message() << "direct " << direct << ", total " << total
                                             << (eightLanes ? ", eight lanes" : ", four lanes"));
            const auto sections = static_cast<size_t> (total);
            const auto directSections = static_cast<size_t> (direct);

            std::vector<float> coefficients;
            // Maps the random values to between 0.05 and 0.95. Below 1 in magnitude an allpass
            // section is stable, so the states stay bounded over the whole run.
            for (const auto c : randomFrames (total, 1.0f, 40 + total))
                coefficients.push_back (0.5f + 0.45f * c);

            Oversampler::UpKernel up = nullptr;
            Oversampler::DownKernel down = nullptr;
            Oversampler::pickKernels (direct, total, kernelSet (eightLanes), up, down);

            // Going up: each input sample gives a direct and a delayed output frame.
            const auto input = randomFrames (lanes * count, 1.0f, 7);
            // One vector per section, holding that section's state for all lanes at once; the
            // plain chains below keep a separate state vector for each lane instead.
            std::vector<FourLanes> upStates (sections, FourLanes::fill (0.0f));
            std::vector<float> upOutput (static_cast<size_t> (2 * lanes * count));
            up (coefficients.data(), upStates.data(), direct, total, input.data(), upOutput.data(), count);

            // Coming down: pairs of frames give one sample, the delayed path's one sample late.
            std::vector<FourLanes> downStates (sections, FourLanes::fill (0.0f));
            // Holds the delayed path's last output, which belongs to the next sample. Starting at
            // zero, it makes the first output half the direct path's alone.
            auto delayed = FourLanes::fill (0.0f);
            std::vector<float> downOutput (static_cast<size_t> (lanes * count / 2));
            // The length counts output frames. Each takes two input frames, so the 300 frames at
            // hand give 150.
            down (coefficients.data(), downStates.data(), delayed, direct, total, input.data(), downOutput.data(),
                  count / 2);

            for (size_t lane = 0; lane < static_cast<size_t> (lanes); ++lane)
            {
                std::vector<float> upPlain (sections), downPlain (sections);
                auto previous = 0.0f;
                for (size_t i = 0; i < static_cast<size_t> (count); ++i)
                {
                    const auto x = input[lanes * i + lane];
                    const auto directUp = runPlainChain (coefficients, upPlain, 0, directSections, x);
                    const auto delayedUp = runPlainChain (coefficients, upPlain, directSections, sections, x);
                    // An input frame becomes two output frames, the direct one first. With four
                    // lanes, lane 1 of input frame 3 is read at 13 and its results are at 25 and
                    // 29.
                    ASSERT_TRUE (sameBits (upOutput[2 * lanes * i + lane], directUp))
                        << "up, lane " << lane << ", " << i;
                    ASSERT_TRUE (sameBits (upOutput[2 * lanes * i + lanes + lane], delayedUp))
                        << "up, lane " << lane << ", " << i;

                    // The down kernel has consumed all its input after half as many steps; going
                    // on would read beyond input and downOutput.
                    if (i >= static_cast<size_t> (count / 2))
                        continue;
                    const auto directDown =
                        runPlainChain (coefficients, downPlain, 0, directSections, input[2 * lanes * i + lane]);
                    const auto next = runPlainChain (coefficients, downPlain, directSections, sections,
                                                     input[2 * lanes * i + lanes + lane]);
                    ASSERT_TRUE (sameBits (downOutput[lanes * i + lane], (previous + directDown) * 0.5f))
                        << "down, lane " << lane << ", " << i;
                    // Stored only after the comparison, because this output is to be averaged with
                    // the next frame's direct path, not with the current one.
                    previous = next;
                }
            }
        }
}

// A steady amount on both channels takes the lanes' path; a mono bank always takes the per-sample
// one, so two mono stages, one on each lane, are the stereo stage's plain reference.
TEST (Lanes, SteadyCharacterEqualsThePerSamplePathOnFourAndEightLanes)
{
    constexpr int block = 96;
    constexpr int numOversampled = CharacterStage::oversamplingFactor * block;
    constexpr float reductionDb = 5.4f;
    juce::AudioBuffer<float> wet (2, block);

    // Below 0.4 the warmth is off; above it the warmth's one-pole states carry across frames.
    for (const auto amount : { 0.05f, 0.3f, 0.45f, 0.7f, 1.0f })
        for (const auto eightLanes : { false, true })
        {
            if (eightLanes && ! dsp::arch::hasEightLanes())
                continue;
            SCOPED_TRACE (testing::Message() << "amount " << amount << (eightLanes ? ", eight lanes" : ", four lanes"));

            const dsp::arch::ScopedKernelSet kernels (kernelSet (eightLanes));
            // Each of these stages sees one channel, so its state is always at index 0, while the
            // stereo stage keeps the same channel's state at index c.
            std::array<CharacterStage, 2> perChannel;
            CharacterStage fast;
            for (auto* stage : { &perChannel[0], &perChannel[1], &fast })
                stage->prepare ({ { 48000.0, block }, characterVoicings[1], amount });

            // Two lanes of this bank interleaved among four, as the oversampler hands them over.
            for (int run = 0; run < 3; ++run)
            {
                // Both copies begin with all four lanes filled, though the stages own only the
                // first two. The other two must come back unchanged, which the comparison of the
                // whole vectors checks too.
                auto expected = randomFrames (4 * numOversampled, 1.5f, 10 + run);
                auto actual = expected;
                // Starting at c and stepping by four, each mono stage touches only its own lane of
                // the shared frames.
                for (int c = 0; c < 2; ++c)
                    perChannel[static_cast<size_t> (c)].saturate ({ wet, 1, block, true }, { expected.data() + c, 4 },
                                                                  reductionDb);
                fast.saturate ({ wet, 2, block, true }, { actual.data(), 4 }, reductionDb);

                for (size_t i = 0; i < expected.size(); ++i)
                    ASSERT_TRUE (sameBits (actual[i], expected[i]))
                        << "block " << run << " frame " << i / 4 << " lane " << i % 4 << ": " << actual[i]
                        << " instead of " << expected[i];
                for (size_t c = 0; c < 2; ++c)
                {
                    EXPECT_TRUE (sameBits (fast.state().warmthLowpass[c], perChannel[c].state().warmthLowpass[0]));
                    EXPECT_TRUE (sameBits (fast.state().warmthEnvelope[c], perChannel[c].state().warmthEnvelope[0]));
                }
            }
        }
}

// The loudness compensation takes its decibels in lanes; this is its plain per-sample code with
// libm, which it must follow to within the rounding of the conversions.
TEST (Lanes, CompensationFollowsThePlainPerSampleReference)
{
    constexpr int blockSize = 200;
    CharacterStage stage;
    stage.prepare ({ { 48000.0, blockSize }, characterVoicings[0], 1.0f });
    // Stays apart from wet: saturate is called here to keep the stage's order of beginBlock,
    // saturate and endBlock, while the change in loudness comes from the gain applied to wet
    // below.
    std::vector<float> frames (static_cast<size_t> (Oversampler::numLanes * 8 * blockSize));

    auto worstError = 0.0f;
    auto compensated = 0;
    for (int block = 0; block < 40; ++block)
    {
        // Louder after the stage than before it by a changing amount, and now and then quieter.
        juce::AudioBuffer<float> wet (2, blockSize);
        const auto pre = randomFrames (2 * blockSize, 0.5f, 100 + block);
        for (int c = 0; c < 2; ++c)
            wet.copyFrom (c, 0, pre.data() + c * blockSize, blockSize);
        const CharacterStage::Block stageBlock { wet, 2, blockSize, true };
        stage.beginBlock (stageBlock);
        stage.saturate (stageBlock, { frames.data(), Oversampler::numLanes }, 3.0f);
        // Gains run from 1 to 2, with 0.5 in the blocks that leave 3 when divided by 7. The
        // quieter blocks check that the stage does not turn the signal up to make up for a loss.
        wet.applyGain (block % 7 == 3 ? 0.5f : 1.0f + 0.1f * static_cast<float> (block % 11));

        // Must be read between beginBlock and endBlock: the samples from before the stage are in
        // place by then, and the smoothed powers and gain have not yet moved on. Reading it anew
        // for each block also keeps rounding differences from adding up across blocks.
        const auto before = stage.state();
        const auto& preCharacter = *before.preCharacter;
        auto powerPre = before.compPowerPre, powerPost = before.compPowerPost, gain = before.compGain;
        juce::AudioBuffer<float> expected (wet);
        for (int i = 0; i < blockSize; ++i)
        {
            auto msPost = 0.0f, msPre = 0.0f;
            for (int c = 0; c < 2; ++c)
            {
                msPost += expected.getSample (c, i) * expected.getSample (c, i);
                msPre += preCharacter.getSample (c, i) * preCharacter.getSample (c, i);
            }
            // Both powers are smoothed before the target is worked out, and the gain moves before
            // it is applied to the same sample. Another order would put the reference a sample
            // away from the stage.
            dsp::onePole (powerPost, msPost / 2.0f, before.powerCoefficient);
            dsp::onePole (powerPre, msPre / 2.0f, before.powerCoefficient);
            auto target = 1.0f;
            // Next to silence before the stage, the ratio of powers says nothing useful, so the
            // target stays at 1.
            if (powerPre > 1e-9f)
            {
                // The floor of 1 turns any loss into 0 dB. Once settled at twice the level, the
                // power ratio is 4, or 6.02 dB, and the target 10^(-0.6 * 6.02 / 20), about 0.66.
                // The cap at 18 dB keeps the target from going below about 0.29.
                const auto riseDb = 10.0f * std::log10 (std::max ((powerPost + 1e-10f) / (powerPre + 1e-10f), 1.0f));
                target = std::pow (10.0f, -0.6f * std::min (riseDb, 18.0f) / 20.0f);
            }
            compensated += target < 1.0f ? 1 : 0;
            dsp::onePole (gain, target, before.gainCoefficient);
            for (int c = 0; c < 2; ++c)
                expected.setSample (c, i, expected.getSample (c, i) * gain);
        }

        stage.endBlock (stageBlock);
        // The error is relative to the expected sample, so quiet samples count as much as loud
        // ones; the tiny floor keeps a zero sample from dividing by zero.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                worstError = std::max (worstError, std::abs (wet.getSample (c, i) - expected.getSample (c, i))
                                                       / std::max (std::abs (expected.getSample (c, i)), 1e-20f));
        EXPECT_NEAR (stage.state().compGain, gain, 1e-6f);
    }
    // Of 8000 samples, more than 1000 must have called for a reduction, or the small error would
    // only show that a gain near 1 was left alone.
    EXPECT_GT (compensated, 1000);
    EXPECT_LT (worstError, 1e-6f);
}

// The analysis's transform replaces the framework's; everything the de-esser decides rests on
// its bins, so they must be the framework's to the bit, at every size from 2 to 2048.
TEST (Lanes, SpectrumFftGivesTheFrameworksBinsBitForBit)
{
    for (int order = 1; order <= 11; ++order)
    {
        const auto size = 1 << order;
        juce::dsp::FFT framework (order);
        SpectrumFft fast (order);

        // Full scale, extremely small, extremely large and silent input. Even 2048 samples of 3e30
        // add up to about 6e33, well within a float, so the large frame tests precision rather
        // than overflow.
        std::vector<std::vector<float>> frames {
            randomFrames (size, 1.0f, order),
            randomFrames (size, 1.0e-30f, 100 + order), // down among the denormals
            randomFrames (size, 3.0e30f, 200 + order),
            std::vector<float> (static_cast<size_t> (size), 0.0f),
        };
        std::vector<float> tone (static_cast<size_t> (size));
        // Every third sample is a zero whose sign is opposite to the sine's, so the transform also
        // meets zeros of both signs among ordinary values.
        for (int n = 0; n < size; ++n)
            tone[static_cast<size_t> (n)] = std::sin (0.37f * static_cast<float> (n)) * (n % 3 == 0 ? -0.0f : 0.5f);
        frames.push_back (tone);

        for (size_t f = 0; f < frames.size(); ++f)
        {
            // The framework transforms in place and needs twice the frame's length: the samples go
            // in the first half and the interleaved complex bins come out over them.
            std::vector<float> expected (static_cast<size_t> (2 * size));
            std::copy (frames[f].begin(), frames[f].end(), expected.begin());
            framework.performRealOnlyForwardTransform (expected.data(), true);

            // Filled with -1 rather than 0, so that a bin the transform fails to write does not
            // pass for a correct zero.
            std::vector<float> bins (static_cast<size_t> (2 * size), -1.0f);
            fast.performRealForward (frames[f].data(), bins.data());

            auto differing = 0;
            for (size_t i = 0; i < bins.size(); ++i)
                differing += sameBits (bins[i], expected[i]) ? 0 : 1;
            EXPECT_EQ (differing, 0) << "order " << order << ", frame " << f;
        }
    }
}

// Compares the stage's mix and returned energy with the same rule written out sample by sample, on
// random signals with a few broken samples planted in them.
TEST (Lanes, SettledOutputMixEqualsThePlainPerSampleRule)
{
    // Out of bypass the output stage mixes a channel at a time; each sample must be what the plain
    // rule gives, with every fallback for samples that are not numbers, and the energy summed in
    // sample order.
    constexpr int samples = 203;
    constexpr int channels = 2;
    const auto infinity = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    juce::AudioBuffer<float> voice (channels, samples), pulse (channels, samples), audition (channels, samples);
    juce::AudioBuffer<float> weights (1, samples), host (channels, samples);
    juce::Random random (3);
    const auto next = [&random] (float amplitude) { return amplitude * (random.nextFloat() * 2.0f - 1.0f); };
    for (int i = 0; i < samples; ++i)
    {
        // Every third weight is exactly 0, the case in which the audition signal is not mixed in
        // at all; the others lie between 0 and 1.
        weights.setSample (0, i, i % 3 == 0 ? 0.0f : random.nextFloat());
        for (int c = 0; c < channels; ++c)
        {
            voice.setSample (c, i, next (1.0f));
            pulse.setSample (c, i, next (1.0f));
            audition.setSample (c, i, next (1.0f));
            host.setSample (c, i, next (1.0f));
        }
    }
    // A bank share that is not a number falls back to the input, an input that is not one to 0;
    // an input too loud to be audio is passed on but left out of the energy.
    voice.setSample (0, 10, nan);
    pulse.setSample (1, 20, infinity);
    audition.setSample (0, 30, -infinity);
    // Sample 30 is a multiple of three, so its weight was 0 and the infinite audition sample would
    // have been skipped. A weight above 0 brings it into the mix.
    weights.setSample (0, 30, 0.5f);
    voice.setSample (1, 40, nan);
    host.setSample (1, 40, infinity);
    host.setSample (0, 50, 1e30f);
    voice.setSample (0, 50, nan);

    OutputStage stage;
    stage.prepare ({ { 48000.0, samples }, 0, 0.0f, false });
    stage.moveModeFade (1.0f, samples); // the bank crossfade moving through the whole block
    // Copied before process overwrites host, since the fallback for a broken mix needs the
    // original input.
    const auto input = host;
    const auto energy = stage.process (host, { { &voice, &pulse }, weights, audition }, false, channels, samples);

    auto expectedEnergy = 0.0;
    // Samples outside and channels inside, as the energy is compared exactly: a sum of doubles
    // depends on the order in which its terms are added.
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c)
        {
            // The fade is read back from the stage after it has run, so the reference uses the
            // very values the block was mixed with. 0 is all voice and 1 all pulse.
            const auto f = stage.state().modeFades->getSample (0, i);
            const auto a = weights.getSample (0, i);
            auto y = voice.getSample (c, i) * (1.0f - f) + pulse.getSample (c, i) * f;
            // Only the bank mix is scaled by the weight; the audition is added as it is. A mix of
            // 0.8 with weight 0.25 and audition 0.1 gives 0.6 + 0.1 = 0.7.
            if (a != 0.0f)
                y = y * (1.0f - a) + audition.getSample (c, i);
            if (! std::isfinite (y))
                y = input.getSample (c, i);
            // A second check, because the input that has just replaced the mix may itself not be
            // finite, as at sample 40 of channel 1, which must come out as 0.
            if (! std::isfinite (y))
                y = 0.0f;
            ASSERT_TRUE (sameBits (host.getSample (c, i), y)) << "channel " << c << ", sample " << i;
            // At sample 50 the fallback passes on 1e30, which is finite and so kept in the output,
            // but its square of 1e60 would drown all the other terms of the sum.
            if (dsp::isAudio (y))
                expectedEnergy += static_cast<double> (y) * static_cast<double> (y);
        }
    EXPECT_EQ (energy, expectedEnergy);
}
