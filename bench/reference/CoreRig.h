#pragma once

// What the golden-render test takes from the core, for a reference tree that predates the core:
// the same rig, driven through that tree's processor. reference_renders.sh puts it beside the
// golden-render test it copies into the reference's source.
#include "TestSignals.h"

class CoreRig
{
public:
    struct Meters
    {
        float gainReductionDb, inputLevelDb, outputLevelDb;
    };

    Meters meters() const
    {
        return { processor.gainReductionDb.load(), processor.inputLevelDb.load(), processor.outputLevelDb.load() };
    }

    TESKDynamicsAudioProcessor processor;
};

namespace testing_signals
{
inline void setParameter (CoreRig& rig, const char* id, float realValue)
{
    setParameter (rig.processor, id, realValue);
}

inline void prepareQuietly (CoreRig& rig, double sampleRate, int blockSize, int channels = 2)
{
    prepareQuietly (rig.processor, sampleRate, blockSize, channels);
}

inline juce::AudioBuffer<float> render (CoreRig& rig, const juce::AudioBuffer<float>& input,
                                        const std::function<int()>& nextBlockSize,
                                        const std::function<void (int)>& beforeBlock = {})
{
    return render (rig.processor, input, nextBlockSize, beforeBlock);
}
} // namespace testing_signals
