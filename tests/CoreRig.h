#pragma once

#include "Signals.h"
#include "processor/chain/BlockDriver.h"
#include "processor/host/ParameterBinding.h"

#include <gtest/gtest.h>

#include <functional>

// The core driven as the plug-in's shell drives it, without the framework's processor: the 30
// parameter values as the shell's parameters hold them, bound to the chain's settings at the
// start of every block and handed to the block driver.
class CoreRig
{
public:
    // What setting the host's parameter of this identifier to a value in real units leaves in it.
    void set (const char* id, float realValue)
    {
        const auto index = ParameterBinding::indexOf (juce::String (id));
        ASSERT_GE (index, 0) << "no parameter " << id;
        values[static_cast<size_t> (index)] = ParameterBinding::legalValue (index, realValue);
    }

    float get (const char* id) const
    {
        return values[static_cast<size_t> (ParameterBinding::indexOf (juce::String (id)))];
    }

    ChainSettings settings() const { return ParameterBinding::chainSettings (values, hostBypassed); }

    void prepare (double sampleRate, int maxBlockSize) { driver.prepare (sampleRate, maxBlockSize, settings()); }
    void process (juce::AudioBuffer<float>& block) noexcept { driver.process (block, settings()); }

    const BlockDriver::Meters& meters() const noexcept { return driver.meters(); }
    const BlockDriver& blockDriver() const noexcept { return driver; }
    BlockDriver& blockDriver() noexcept { return driver; }

    ParameterBinding::Values values = ParameterBinding::defaultValues();
    bool hostBypassed = false; // as a block that came through the host's own bypass

private:
    BlockDriver driver;
};

namespace testing_signals
{
inline void setParameter (CoreRig& rig, const char* id, float realValue)
{
    rig.set (id, realValue);
}

// The core needs no bus layout: a block's channels are the buffer's.
inline void prepareQuietly (CoreRig& rig, double sampleRate, int blockSize, int = 2)
{
    rig.prepare (sampleRate, blockSize);
}

// Renders a signal through the core in blocks whose sizes come from `nextBlockSize`.
inline juce::AudioBuffer<float> render (CoreRig& rig, const juce::AudioBuffer<float>& input,
                                        const std::function<int()>& nextBlockSize,
                                        const std::function<void (int)>& beforeBlock = {})
{
    juce::AudioBuffer<float> output (input);
    for (int start = 0; start < output.getNumSamples();)
    {
        const auto size = std::min (nextBlockSize(), output.getNumSamples() - start);
        if (beforeBlock)
            beforeBlock (start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, size);
        rig.process (block);
        start += size;
    }
    return output;
}

inline juce::AudioBuffer<float> render (CoreRig& rig, const juce::AudioBuffer<float>& input, int blockSize = 512)
{
    return render (rig, input, [blockSize] { return blockSize; });
}
} // namespace testing_signals
