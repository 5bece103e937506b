/*
 * Runs the wet signal in place through resonance suppression, then de-essing, which is also handed
 * the two audition buffers that prepare sizes for the largest block.
 */
#include "processor/chain/VoiceTail.h"

#include "processor/dsp/DspHelpers.h"

void VoiceTail::prepare (const StageSpec& spec, const Settings& first)
{
    auditionWeight.setSize (1, spec.maxBlockSize, false, false, true);
    audition.setSize (DeEsser::maxChannels, spec.maxBlockSize, false, false, true);

    deEsser.prepare ({ spec, first.deEsser.listen, first.deEsser.delta });
    resonance.prepare (spec);
}

void VoiceTail::restart() noexcept
{
    resonance.reset();
    deEsser.reset();
}

void VoiceTail::process (juce::AudioBuffer<float>& voiceWet, bool voiceActive, const Settings& settings,
                         int numChannels, int numSamples) noexcept
{
    if (! voiceActive)
    {
        // Zero weights alone mute the audition, so its signal buffer keeps stale samples.
        if (! auditionWeight.hasBeenCleared())
            auditionWeight.clear (0, 0, numSamples);
        return;
    }

    resonance.process (voiceWet, numChannels, numSamples, settings.resonance);
    // A NaN or a sample of 20000 becomes 0 here, before the de-esser can take it in.
    dsp::sanitise (voiceWet, numChannels, numSamples);

    deEsser.process (voiceWet, numChannels, numSamples, settings.deEsser, { auditionWeight, audition });
    dsp::sanitise (voiceWet, numChannels, numSamples);
}
