#pragma once

#include "ChainProbe.h"
#include "processor/host/PluginProcessor.h"

// Read access for tests to the chain that the processor runs.
struct ProcessorProbe : ChainProbe
{
    explicit ProcessorProbe (const TESKDynamicsAudioProcessor& processor) : ChainProbe (processor.blockDriver()) {}
};
