#pragma once

#include "processor/dsp/arch/Lanes.h"

// The one place that picks which lanes the stages' hot loops run on: eight (AVX) where the build
// has them and the processor does, else the build's four. Chosen once, at static initialisation;
// a stage reads the choice when it is prepared and hands its kernel to run(), so that a kernel
// is written once over the lane type and no stage tests the processor itself. Both sets give the
// same bits, so a render does not depend on the machine.
namespace dsp::arch
{
enum class KernelSet
{
    fourLanes,
    eightLanes
};

inline KernelSet bestKernelSet() noexcept
{
#if TESK_EIGHT_LANES
    // The choice is made among other static initialisers, which may run before the feature probe's.
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx"))
        return KernelSet::eightLanes;
#endif
    return KernelSet::fourLanes;
}

// Whether this build and processor can run the eight-lane set.
inline bool hasEightLanes() noexcept
{
    return bestKernelSet() == KernelSet::eightLanes;
}

namespace detail
{
inline KernelSet chosen = bestKernelSet();
}

// The set the stages use from their next preparation on.
inline KernelSet kernelSet() noexcept
{
    return detail::chosen;
}

// A test's way to run the four-lane set on a machine that has eight, or the eight-lane set where
// the processor has AVX; the set before comes back at the end of the scope.
class ScopedKernelSet
{
public:
    // Eight lanes only where bestKernelSet() gives them.
    explicit ScopedKernelSet (KernelSet set) noexcept : previous (detail::chosen) { detail::chosen = set; }
    ~ScopedKernelSet() { detail::chosen = previous; }
    ScopedKernelSet (const ScopedKernelSet&) = delete;
    ScopedKernelSet& operator= (const ScopedKernelSet&) = delete;

private:
    KernelSet previous;
};

// The lane type a kernel is given, as an empty tag: typename decltype (lanes)::type.
template <typename L>
struct Lanes
{
    using type = L;
};

// A kernel for any lane type, called with the tag of the set's lanes. Its call operator must be
// inlined into the entry compiled for AVX, so a lambda is marked TESK_LANES_LAMBDA:
//     dsp::arch::run (kernels, [&] (auto lanes) TESK_LANES_LAMBDA { work<typename decltype (lanes)::type>(); });
#if defined(__GNUC__) || defined(__clang__)
#define TESK_LANES_LAMBDA __attribute__ ((always_inline))
#else
#define TESK_LANES_LAMBDA
#endif

#if TESK_EIGHT_LANES
template <typename Kernel>
__attribute__ ((target ("avx"))) void runOnEightLanes (Kernel& kernel) noexcept
{
    kernel (Lanes<EightLanes> {});
}

// An eight-lane kernel (a TESK_LANES_KERNEL function) behind a function pointer, for a stage that
// picks its kernels when it is prepared: eightLaneEntry<kernel> has kernel's type and is compiled
// for AVX, with kernel inlined into it.
template <auto kernel>
struct EightLaneEntry;

template <typename... Args, void (*kernel) (Args...) noexcept>
struct EightLaneEntry<kernel>
{
    __attribute__ ((target ("avx"))) static void call (Args... args) noexcept { kernel (args...); }
};

template <auto kernel>
constexpr auto eightLaneEntry = &EightLaneEntry<kernel>::call;
#endif

template <typename Kernel>
inline void run ([[maybe_unused]] KernelSet set, Kernel&& kernel) noexcept
{
#if TESK_EIGHT_LANES
    if (set == KernelSet::eightLanes)
    {
        runOnEightLanes (kernel);
        return;
    }
#endif
    kernel (Lanes<FourLanes> {});
}
} // namespace dsp::arch
