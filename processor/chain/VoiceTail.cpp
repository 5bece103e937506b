/*
 * Runs the VOICE wet signal through the resonance suppressor and then the de-esser, which also
 * fills the audition's weights and signal for the output stage. Settings are read separately and
 * handed to process.
 */
#include "processor/chain/VoiceTail.h"

#include "processor/dsp/DspHelpers.h"

VoiceTail::VoiceTail (const ParameterTable::BankCells& voiceCells) noexcept : cells (voiceCells) {}

VoiceTail::Settings VoiceTail::readSettings (bool listen, bool delta) const noexcept
{
    return { ResonanceSuppressor::Settings::read (cells), DeEsserSettings::read (cells, listen, delta) };
}

std::pair<bool, bool> VoiceTail::readMonitoring() const noexcept
{
    return { dsp::isOn (cells.deessListen->load()), dsp::isOn (cells.deessDelta->load()) };
}

void VoiceTail::prepare (const StageSpec& spec)
{
    auditionWeight.setSize (1, spec.maxBlockSize, false, false, true);
    audition.setSize (DeEsser::maxChannels, spec.maxBlockSize, false, false, true);

    const auto [listen, delta] = readMonitoring();
    deEsser.prepare ({ spec, listen, delta });
    resonance.prepare (spec);
}

// Clears what the stages remember from before the pause, so old signal does not colour the new.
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
        // Weights left from the last active block would keep the old audition in the output.
        if (! auditionWeight.hasBeenCleared())
            auditionWeight.clear (0, 0, numSamples);
        return;
    }

    resonance.process (voiceWet, numChannels, numSamples, settings.resonance);
    // A NaN passed on would lodge in the de-esser's recursive filters.
    dsp::sanitise (voiceWet, numChannels, numSamples);

    deEsser.process (voiceWet, numChannels, numSamples, settings.deEsser, { auditionWeight, audition });
    dsp::sanitise (voiceWet, numChannels, numSamples);
}
