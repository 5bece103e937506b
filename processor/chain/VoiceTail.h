#pragma once

#include "processor/chain/ChainSettings.h"
#include "processor/dsp/StageSpec.h"
#include "processor/stages/DeEsser.h"
#include "processor/stages/ResonanceSuppressor.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The VOICE bank's stages after its character stage, the resonance suppressor and the
// de-esser, with the audition that LISTEN and DELTA put in the output.
class VoiceTail
{
public:
    // The VOICE knobs these stages follow, read once at a block's start, with the monitoring
    // switches as the block read them.
    using Settings = VoiceTailSettings;

    // Works out the stages' coefficients and brings them to rest; the audition starts where the
    // switches of these settings stand, without a fade.
    void prepare (const StageSpec& spec, const Settings& first);
    // Before the first block only: as if prepared with these settings.
    void startAt (const Settings& first) noexcept { deEsser.startAt (first.deEsser.listen, first.deEsser.delta); }

    // Restart after the VOICE chain was idle.
    void restart() noexcept;

    // While LISTEN or DELTA is heard, or still fading out, the VOICE chain has to run.
    bool isAuditioning() const noexcept { return deEsser.isAuditioning(); }

    // Processes the VOICE wet signal in place while the VOICE chain runs; while it rests, nothing
    // is auditioned.
    void process (juce::AudioBuffer<float>& voiceWet, bool voiceActive, const Settings& settings, int numChannels,
                  int numSamples) noexcept;

    // The audition's weight in the output for every sample of the last block, and its signal.
    const juce::AudioBuffer<float>& auditionWeights() const noexcept { return auditionWeight; }
    const juce::AudioBuffer<float>& auditionSignal() const noexcept { return audition; }

    const ResonanceSuppressor& resonanceSuppressor() const noexcept { return resonance; }
    const DeEsser& deEsserStage() const noexcept { return deEsser; }

private:
    ResonanceSuppressor resonance;
    DeEsser deEsser;
    juce::AudioBuffer<float> auditionWeight;
    juce::AudioBuffer<float> audition;
};
