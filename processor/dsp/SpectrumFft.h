#pragma once

#include <cstddef>
#include <vector>

// The forward transform of a real frame, bin for bin what the framework's own fallback transform
// gives: the same factorisation (radix 4, then radix 2 for an odd order), the same twiddles
// and, in every butterfly, the same operations in the same order. Only the work around them
// differs: no recursion, no lock, no complex input built from the real one, the real and
// imaginary parts in separate arrays and, where a butterfly's length allows, four independent
// butterflies at once. So the spectrum, and everything judged from it, does not change.
class SpectrumFft
{
public:
    // Allocates; not for the audio thread.
    explicit SpectrumFft (int order);

    int getSize() const noexcept { return size; }

    // Transforms getSize() real samples; bin k's real and imaginary parts go to 2k and 2k + 1
    // for every k < getSize(), as in the framework's real-only forward transform.
    void performRealForward (const float* samples, float* bins) noexcept;

private:
    struct Stage
    {
        int radix = 1;
        int length = 1;
        int stride = 1;
        // Where this stage's twiddles start in the gathered tables: for each butterfly, the
        // radix - 1 twiddles it multiplies by, one run of `length` per multiplier.
        int firstTwiddle = 0;
    };

    void mapLeaves (int stageIndex, int inputOffset, int outputOffset);

    int size = 1;
    std::vector<Stage> stages;
    std::vector<int> leafSource; // which input sample each position starts from
    // The two deepest stages of an odd order run four blocks to the lanes: where each position
    // sits there, and which input sample each place there starts from.
    bool deepPairInLanes = false;
    std::vector<std::size_t> laneIndex;
    std::vector<int> laneSource;
    std::vector<float> laneRe, laneIm;
    std::vector<float> twiddleRe, twiddleIm; // gathered per stage, see Stage
    std::vector<float> re, im;
};
