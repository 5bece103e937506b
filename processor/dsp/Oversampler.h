#pragma once

#include "processor/dsp/arch/KernelSet.h"

#include <array>
#include <vector>

// Eight-times up- and down-sampling of four independent lanes at once (the two banks' two
// channels), through three cascaded 2x polyphase IIR half-band stages with a fractional delay
// that makes the latency a whole number of samples.
//
// Each lane gives bit for bit what the framework's juce::dsp::Oversampling<float> (two channels,
// three polyphase IIR stages, maximum quality, integer latency) gives: the same filter design,
// the same latency, the same order of float operations, the same snapping of tiny filter states
// at the end of every block. The lanes run side by side in one SIMD register, which is what
// makes it several times cheaper than the framework's channel-by-channel loops.
// Where one bank's channels sit in the frames that processUp returns: frame j of channel c is
// at first[stride * j + c].
struct OversampledLanes
{
    float* first;
    int stride;
};

class Oversampler
{
public:
    static constexpr int numLanes = 4;
    static constexpr int numStages = 3;
    static constexpr int factor = 8;

    // The kernels' chain pointers point into this object's own stages.
    Oversampler() = default;
    Oversampler (const Oversampler&) = delete;
    Oversampler& operator= (const Oversampler&) = delete;

    // Designs the filters and sizes the buffers for blocks of up to maxBlockSize base-rate
    // samples; then resets.
    void prepare (int maxBlockSize);
    void reset() noexcept;
    bool isReady() const noexcept { return maxSamples > 0; }

    // The exact latency in base-rate samples, a whole number up to float rounding.
    float getLatencyInSamples() const noexcept { return latency; }

    // What the last preparation chose, read-only.
    struct State
    {
        bool runsAllStagesAtOnce; // the design has the shapes the all-stage kernels are written for
    };
    State state() const noexcept { return { upAllStages != nullptr && downAllStages != nullptr }; }

    // Up-samples numSamples samples of every lane. The result holds factor * numSamples frames
    // with the lanes interleaved: frame j of lane l is at [numLanes * j + l]. It may be changed
    // in place before processDown.
    float* processUp (const std::array<const float*, numLanes>& lanes, int numSamples) noexcept;

    // Down-samples the frames processUp returned into numSamples samples of every lane.
    void processDown (const std::array<float*, numLanes>& lanes, int numSamples) noexcept;

    // One stage's block going up (count samples in, 2 * count frames out) or coming down.
    using UpKernel = void (*) (const float* coefficients, FourLanes* states, int directCount, int total,
                               const float* input, float* output, int count) noexcept;
    using DownKernel = void (*) (const float* coefficients, FourLanes* states, FourLanes& delayed, int directCount,
                                 int total, const float* input, float* output, int count) noexcept;

    // The kernels for a chain of this shape: one written for it where the filter design has that
    // shape, on the set's lanes, else the generic loop.
    static void pickKernels (int direct, int total, dsp::arch::KernelSet kernels, UpKernel& up,
                             DownKernel& down) noexcept;

    // One stage's chain (going up or coming down) as the kernels over all stages take it.
    struct ChainMemory
    {
        const float* coefficients;
        FourLanes* states;
        FourLanes* delayed; // coming down only
    };
    // All stages' blocks at once: count base-rate samples in and factor * count frames out, or back.
    using StagesKernel = void (*) (const std::array<ChainMemory, numStages>& chains, const float* input, float* output,
                                   int count) noexcept;

private:
    struct AllpassChain
    {
        std::vector<float> coefficients; // direct path first, then the delayed path
        int directCount = 0;
        std::vector<FourLanes> states;
        UpKernel upKernel = nullptr;
        DownKernel downKernel = nullptr;
    };

    struct HalfBandStage
    {
        AllpassChain up;
        AllpassChain down;
        FourLanes downDelay {};
        std::vector<float> frames; // this stage's output going up, its input coming down
    };

    // The framework's Thiran fractional delay at the base rate, for all lanes.
    struct FractionalDelay
    {
        static constexpr int size = 9;
        std::array<FourLanes, size> ring {};
        FourLanes previous {};
        int position = 0;
        int whole = 0;
        float fraction = 0.0f;
        float alpha = 0.0f;
        bool active = false;
    };

    std::array<HalfBandStage, numStages> stages;
    // Where the design has the shapes they are written for: all stages at once. Otherwise null,
    // and the stages run one after the other.
    StagesKernel upAllStages = nullptr;
    StagesKernel downAllStages = nullptr;
    // What those kernels take, pointing into the stages once they are sized.
    std::array<ChainMemory, numStages> chainsGoingUp {};
    std::array<ChainMemory, numStages> chainsComingDown {};
    std::vector<float> baseFrames; // the base-rate lanes, interleaved
    FractionalDelay delay;
    float latency = 0.0f;
    int maxSamples = 0;
};
