#pragma once

#include "processor/dsp/LatencyDelay.h"
#include "processor/dsp/StageSpec.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The end of the road: the crossfade between the two banks' shares, the audition blended in,
// and the crossfade to the unprocessed input, delayed as long as the processed signal.
class OutputStage
{
public:
    struct Spec
    {
        StageSpec stage;
        int latencySamples = 0;
        float mode = 0.0f;     // the bank crossfade starts at the bank that is heard
        bool bypassed = false; // and the bypass crossfade where the switch stands
    };

    void prepare (const Spec& spec);

    // Where the mode's and the bypass's crossfades stand, as prepare left them for these: for a
    // host that sets its controls only after preparing, before the first sample.
    void startAt (float mode, bool bypassed) noexcept
    {
        fade = mode;
        bypass = bypassed ? 1.0f : 0.0f;
    }

    // Where the bank crossfade stands: 0 is VOICE, 1 PULSE.
    float modeFade() const noexcept { return fade; }

    // Moves the bank crossfade sample by sample towards the mode and returns where it stood
    // before the last sample, which is where the banks' last readings meet.
    float moveModeFade (float mode, int numSamples) noexcept;

    struct Sources
    {
        std::array<const juce::AudioBuffer<float>*, 2> bankShares;
        const juce::AudioBuffer<float>& auditionWeights;
        const juce::AudioBuffer<float>& audition;
    };

    // Writes the output into the host's buffer, which still holds the input, and returns the
    // output's energy.
    double process (juce::AudioBuffer<float>& host, const Sources& sources, bool bypassed, int numChannels,
                    int numSamples) noexcept;

    // What the stage holds between blocks, read-only, for tests and diagnostics.
    struct State
    {
        float modeFade;                            // 0 is VOICE, 1 PULSE
        float bypassFade;                          // 1 is fully bypassed
        const juce::AudioBuffer<float>* modeFades; // the bank crossfade of every sample of the last block
        const LatencyDelay* bypassDelay;           // the unprocessed input's delay
    };
    State state() const noexcept { return { fade, bypass, &fades, &inputDelay }; }

private:
    float modeCoefficient = 0.0f;
    float bypassStep = 1.0f;

    float fade = 0.0f;
    juce::AudioBuffer<float> fades;
    float bypass = 0.0f;
    LatencyDelay inputDelay;
    juce::AudioBuffer<float> delayedInput;
};
