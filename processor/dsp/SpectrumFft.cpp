/*
 * Computes the forward FFT of a real block whose size is a power of two, keeping real and
 * imaginary parts in separate arrays until the end. The constructor does all the planning: it
 * splits the size into radix-4 stages with a final radix-2 stage where needed, gathers each
 * stage's twiddles into consecutive runs and records where each input sample must land. A
 * transform then copies the samples into that order, runs the butterflies in place from the
 * deepest stage to the first and interleaves the result. For larger sizes that end in radix 2, the
 * two deepest stages run on a transposed copy so that four blocks share each SIMD operation.
 */
#include "processor/dsp/SpectrumFft.h"

#include "processor/dsp/ExactMath.h"
#include "processor/dsp/arch/Lanes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <complex>

namespace
{
// The framework's forward twiddles, built the way it builds them: only the first quarter from
// cos and sin (our own, not libm's), the rest by symmetry.
std::vector<std::complex<float>> forwardTwiddles (int size)
{
    std::vector<std::complex<float>> table (static_cast<size_t> (size));
    const auto phaseStep = -2.0 * juce::MathConstants<double>::pi / static_cast<double> (size);
    const auto at = [&] (int i) -> std::complex<float>& { return table[static_cast<size_t> (i)]; };
    const auto fromPhase = [&] (int i)
    {
        // The phase and its cosine and sine are worked out in double; only the finished values are
        // rounded to float.
        const auto phase = i * phaseStep;
        at (i) = { static_cast<float> (dsp::exact::cos (phase)), static_cast<float> (dsp::exact::sin (phase)) };
    };

    // The symmetry steps need a computed first quarter. At size 2 that quarter would be empty (2 /
    // 4 is 0), so these sizes compute every entry directly.
    if (size <= 4)
    {
        for (int i = 0; i < size; ++i)
            fromPhase (i);
        return table;
    }

    for (int i = 0; i < size / 4; ++i)
        fromPhase (i);
    for (int i = size / 4; i < size / 2; ++i)
    {
        // A quarter turn further is a multiplication by -i, which turns (a, b) into (b, -a). At
        // size 8, entry 2 comes from entry 0: (1, 0) becomes (0, -1).
        const auto other = at (i - size / 4);
        at (i) = { other.imag(), -other.real() };
    }
    // Neither quarter loop reaches this entry, and the mirroring below reads it first: at i = size
    // / 2 the entry is replaced by its own conjugate. At size 8, entries 5, 6 and 7 then mirror 3,
    // 2 and 1.
    at (size / 2) = { -1.0f, 0.0f };
    for (int i = size / 2; i < size; ++i)
        at (i) = std::conj (at (size / 2 - (i - size / 2)));
    return table;
}

// The complex product as the compiler evaluates it for std::complex<float> (ac - bd, ad + bc).
template <typename Lane>
void multiply (Lane ar, Lane ai, Lane br, Lane bi, Lane& productRe, Lane& productIm) noexcept
{
    productRe = ar * br - ai * bi;
    productIm = ar * bi + ai * br;
}

// One radix-4 butterfly, in the framework's order of operations: the elements at i, i + length,
// i + 2 length and i + 3 length, with the twiddles the three latter are multiplied by.
template <typename Lane>
void radix4At (float* re, float* im, int length, int i, const std::array<Lane, 6>& twiddles) noexcept
{
    const auto l1 = i + length;
    const auto l2 = i + 2 * length;
    const auto l3 = i + 3 * length;

    Lane s0r, s0i, s1r, s1i, s2r, s2i;
    multiply (Lane::load (re + l1), Lane::load (im + l1), twiddles[0], twiddles[1], s0r, s0i);
    multiply (Lane::load (re + l2), Lane::load (im + l2), twiddles[2], twiddles[3], s1r, s1i);
    multiply (Lane::load (re + l3), Lane::load (im + l3), twiddles[4], twiddles[5], s2r, s2i);

    // The outputs one and three lengths on are s5 - i * s4 and s5 + i * s4. Multiplying by i only
    // swaps parts and flips a sign, so those stores mix real with imaginary sums. All loads come
    // before the first store, which lets the butterfly work in place.
    const auto s3r = s0r + s2r;
    const auto s3i = s0i + s2i;
    const auto s4r = s0r - s2r;
    const auto s4i = s0i - s2i;
    auto d0r = Lane::load (re + i);
    auto d0i = Lane::load (im + i);
    const auto s5r = d0r - s1r;
    const auto s5i = d0i - s1i;
    d0r = d0r + s1r;
    d0i = d0i + s1i;

    (d0r - s3r).store (re + l2);
    (d0i - s3i).store (im + l2);
    (d0r + s3r).store (re + i);
    (d0i + s3i).store (im + i);
    (s5r + s4i).store (re + l1);
    (s5i - s4r).store (im + l1);
    (s5r - s4i).store (re + l3);
    (s5i + s4r).store (im + l3);
}

// The two-point counterpart of radix4At, also in place: the sum goes to i and the difference to i
// + length. With a four-wide Lane it handles four butterflies at consecutive positions.
template <typename Lane>
void radix2At (float* re, float* im, int length, int i, Lane twiddleRe, Lane twiddleIm) noexcept
{
    const auto l1 = i + length;
    Lane sr, si;
    multiply (Lane::load (re + l1), Lane::load (im + l1), twiddleRe, twiddleIm, sr, si);
    const auto d0r = Lane::load (re + i);
    const auto d0i = Lane::load (im + i);
    (d0r - sr).store (re + l1);
    (d0i - si).store (im + l1);
    (d0r + sr).store (re + i);
    (d0i + si).store (im + i);
}

// The three twiddles of butterfly i of a radix-4 stage, from the stage's gathered tables.
template <typename Lane>
std::array<Lane, 6> loadTwiddles (const float* twRe, const float* twIm, int length, int i) noexcept
{
    return { Lane::load (twRe + i),
             Lane::load (twIm + i),
             Lane::load (twRe + length + i),
             Lane::load (twIm + length + i),
             Lane::load (twRe + 2 * length + i),
             Lane::load (twIm + 2 * length + i) };
}

// Unlike loadTwiddles, this repeats butterfly i's twiddles across all four lanes, because there
// the lanes hold the same butterfly of four different blocks.
std::array<FourLanes, 6> fillTwiddles (const float* twRe, const float* twIm, int length, int i) noexcept
{
    return { FourLanes::fill (twRe[i]),
             FourLanes::fill (twIm[i]),
             FourLanes::fill (twRe[length + i]),
             FourLanes::fill (twIm[length + i]),
             FourLanes::fill (twRe[2 * length + i]),
             FourLanes::fill (twIm[2 * length + i]) };
}
} // namespace

SpectrumFft::SpectrumFft (int order) : size (1 << order)
{
    // At least one stage must exist, since mapLeaves starts by reading the first.
    jassert (order >= 1 && order < 30);

    // The framework's factorisation of a power of two: radix 4 while it divides, then 2.
    auto stride = 1;
    for (auto n = size; n > 1;)
    {
        // Size 32 gives radix 4, 4, 2 with lengths 8, 2, 1 and strides 1, 4, 16. For every stage
        // radix * length * stride equals size, and a radix-2 stage can only be the last, with
        // length 1.
        const auto radix = n % 4 == 0 ? 4 : 2;
        n /= radix;
        stages.push_back ({ radix, n, stride, 0 });
        stride *= radix;
    }

    const auto table = forwardTwiddles (size);
    for (auto& stage : stages)
    {
        stage.firstTwiddle = static_cast<int> (twiddleRe.size());
        for (int multiplier = 1; multiplier < stage.radix; ++multiplier)
            for (int i = 0; i < stage.length; ++i)
            {
                // The index stays below size because multiplier < radix and i < length. Each
                // multiplier's run is length entries long, the layout loadTwiddles and
                // fillTwiddles index into.
                const auto& twiddle = table[static_cast<size_t> (multiplier * i * stage.stride)];
                twiddleRe.push_back (twiddle.real());
                twiddleIm.push_back (twiddle.imag());
            }
    }

    leafSource.resize (static_cast<size_t> (size));
    // Needs the finished stage list and a sized leafSource, which it fills completely.
    mapLeaves (0, 0, 0);
    re.resize (static_cast<size_t> (size));
    im.resize (static_cast<size_t> (size));

    const auto count = stages.size();
    // This holds for 32, 128, 512 and so on. Size 8 also ends in radix 4 then 2, but has a single
    // block of eight and so cannot fill four lanes.
    deepPairInLanes = count >= 3 && stages[count - 1].radix == 2 && stages[count - 2].length == 2 && size % 32 == 0;
    if (deepPairInLanes)
    {
        laneSource.resize (static_cast<size_t> (size));
        laneIndex.resize (static_cast<size_t> (size));
        for (int p = 0; p < size; ++p)
        {
            // Position 13 is element 5 of block 1, so it moves to 4 * 5 + 1 = 21. laneIndex keeps
            // this mapping for the way back, while laneSource combines it with the leaf order so
            // samples are copied just once.
            const auto group = p / 32, block = (p / 8) % 4, element = p % 8;
            const auto q = static_cast<size_t> (32 * group + 4 * element + block);
            laneIndex[static_cast<size_t> (p)] = q;
            laneSource[q] = leafSource[static_cast<size_t> (p)];
        }
        laneRe.resize (static_cast<size_t> (size));
        laneIm.resize (static_cast<size_t> (size));
    }
}

// Where the framework's recursion copies each input sample before the first butterflies.
void SpectrumFft::mapLeaves (int stageIndex, int inputOffset, int outputOffset)
{
    const auto& stage = stages[static_cast<size_t> (stageIndex)];
    for (int k = 0; k < stage.radix; ++k)
    {
        // Neighbouring inputs of a sub-transform lie stride apart, while its outputs are
        // contiguous. For size 8 the resulting source order is 0, 4, 1, 5, 2, 6, 3, 7.
        const auto input = inputOffset + k * stage.stride;
        const auto output = outputOffset + k * stage.length;
        if (stage.length == 1)
            leafSource[static_cast<size_t> (output)] = input;
        else
            mapLeaves (stageIndex + 1, input, output);
    }
}

// Reads size samples and writes 2 * size floats: every bin as a real and imaginary pair, without
// scaling. The work arrays belong to the object, so calls on one object must not overlap in time.
// All samples are read before the first bin is written.
void SpectrumFft::performRealForward (const float* samples, float* bins) noexcept
{
    auto remainingStages = stages.size();

    if (deepPairInLanes)
    {
        // The two deepest stages (radix 4 of length 2, then radix 2) stay within blocks of eight;
        // four neighbouring blocks go side by side in lanes, element e of block 4g + j at
        // 32 g + 4 e + j, and every butterfly of theirs runs for four blocks at once.
        const auto& pair = stages[stages.size() - 2];
        const auto& leaf = stages.back();
        for (size_t q = 0; q < laneRe.size(); ++q)
        {
            laneRe[q] = samples[laneSource[q]];
            laneIm[q] = 0.0f;
        }

        // The leaf stage has length 1, hence a single twiddle for all its butterflies.
        const auto leafTwiddleRe = FourLanes::fill (twiddleRe[static_cast<size_t> (leaf.firstTwiddle)]);
        const auto leafTwiddleIm = FourLanes::fill (twiddleIm[static_cast<size_t> (leaf.firstTwiddle)]);
        const auto* pairRe = twiddleRe.data() + pair.firstTwiddle;
        const auto* pairIm = twiddleIm.data() + pair.firstTwiddle;
        const std::array<std::array<FourLanes, 6>, 2> pairTwiddles { fillTwiddles (pairRe, pairIm, 2, 0),
                                                                     fillTwiddles (pairRe, pairIm, 2, 1) };

        for (int group = 0; group < size; group += 32)
        {
            auto* groupRe = laneRe.data() + group;
            auto* groupIm = laneIm.data() + group;
            // Distances are four times the usual ones because each element occupies four floats.
            // Length 4 pairs an element with the next one, so the even elements start the
            // butterflies.
            for (int element = 0; element < 8; element += 2)
                radix2At (groupRe, groupIm, 4, 4 * element, leafTwiddleRe, leafTwiddleIm);
            // Length 8 here is the stage's length of 2 in elements: butterfly 0 takes elements 0,
            // 2, 4, 6 and butterfly 1 takes 1, 3, 5, 7. It needs the radix-2 results from the loop
            // above.
            for (int i = 0; i < 2; ++i)
                radix4At (groupRe, groupIm, 8, 4 * i, pairTwiddles[static_cast<size_t> (i)]);
        }

        // The remaining stages expect plain block order, so the transposition is undone before
        // they run.
        for (size_t p = 0; p < re.size(); ++p)
        {
            re[p] = laneRe[laneIndex[p]];
            im[p] = laneIm[laneIndex[p]];
        }
        // The two deepest stages are done; at least one is left, as this path requires three.
        remainingStages -= 2;
    }
    else
    {
        for (size_t p = 0; p < re.size(); ++p)
        {
            re[p] = samples[leafSource[p]];
            im[p] = 0.0f;
        }
    }

    // Deepest stage first; within a stage every butterfly is independent of the others.
    for (auto index = remainingStages; index-- > 0;)
    {
        const auto& stage = stages[index];
        const auto length = stage.length;
        const auto blockSize = stage.radix * length;
        const auto* twRe = twiddleRe.data() + stage.firstTwiddle;
        const auto* twIm = twiddleIm.data() + stage.firstTwiddle;

        for (int block = 0; block < size; block += blockSize)
        {
            auto* blockRe = re.data() + block;
            auto* blockIm = im.data() + block;
            if (stage.radix == 2)
            {
                for (int i = 0; i < length; ++i)
                    radix2At (blockRe, blockIm, length, i, OneLane::load (twRe + i), OneLane::load (twIm + i));
            }
            else if (length % 4 == 0)
            {
                // Radix-4 lengths are 1, 2 or multiples of four, so steps of four end exactly at
                // length.
                for (int i = 0; i < length; i += 4)
                    radix4At (blockRe, blockIm, length, i, loadTwiddles<FourLanes> (twRe, twIm, length, i));
            }
            else
            {
                // Reached with length 1, when size is a power of four, or with length 2 at size 8.
                for (int i = 0; i < length; ++i)
                    radix4At (blockRe, blockIm, length, i, loadTwiddles<OneLane> (twRe, twIm, length, i));
            }
        }
    }

    for (size_t k = 0; k < re.size(); ++k)
    {
        bins[2 * k] = re[k];
        bins[2 * k + 1] = im[k];
    }
}
