/*
 * Turns each knob's current value into the text of its readout, in the format its parameter table
 * entry names. It takes the values from the sliders, so a slider must be up to date before
 * updateValueLabels runs.
 */
#include "editor/PluginEditor.h"

namespace
{
void show (juce::Label& readout, const char* baseId, double value)
{
    readout.setText (ParameterTable::readoutText (ParameterTable::entryOf (baseId).readout, value),
                     juce::dontSendNotification);
}
} // namespace

void TESKDynamicsAudioProcessorEditor::updateValueLabels()
{
    show (resonanceReadout, panel::resonanceKnob, resonanceKnob.getValue());
    show (deessReadout, panel::deessKnob, deessKnob.getValue());

    for (size_t i = 0; i < deessKnobs.size(); ++i)
        show (deessReadouts[i], panel::deessKnobs[i], deessKnobs[i].getValue());

    for (size_t i = 0; i < mainKnobs.size(); ++i)
        show (mainReadouts[i], panel::mainKnobs[i], mainKnobs[i].getValue());
}
