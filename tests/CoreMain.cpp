#include "processor/dsp/arch/KernelSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // --four-lanes runs everything on the baseline kernels, where the processor would take eight.
    std::optional<dsp::arch::ScopedKernelSet> kernels;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--four-lanes") == 0)
            kernels.emplace (dsp::arch::KernelSet::fourLanes);
    return RUN_ALL_TESTS();
}
