/*
 * Chooses which knobs and buttons the editor shows and which parameters they drive. Two values
 * steer it: currentBank, the bank the knobs are attached to, and deessPageShown, which swaps the
 * main page for the de-ess page. Clicks write parameters, and the timer polls them, so a change
 * made by the host reaches the panel on the next tick. A bank change runs from refreshBank into
 * updateDeEssPage and updateValueLabels.
 */
#include "editor/PluginEditor.h"

namespace
{
// The timer repaints this area rather than the whole panel, so it has to hold the full needle
// swing: 72 pixels at 60 degrees reach about 62 to each side of x 420, from 358 to 482.
const juce::Rectangle<int> meterArea { 290, 104, 262, 200 };
const juce::Rectangle<int> lampArea { 680, 478, 100, 40 };
} // namespace

void TESKDynamicsAudioProcessorEditor::refreshBank()
{
    const auto wantedBank = isOn (ParameterIds::mode) ? ParameterIds::pulseBank : ParameterIds::voiceBank;
    if (wantedBank == currentBank)
        return;

    currentBank = wantedBank;

    // The old attachments go before new ones are made: creating one sets its knob to the new
    // bank's value, and an old one still listening would write that value into the other bank's
    // parameter.
    while (! mainAttachments.empty())
        mainAttachments.pop_back();

    const auto attach = [this] (const char* baseId, juce::Slider& knob)
    {
        return std::make_unique<SliderAttachment> (processorRef.parameters,
                                                   ParameterTable::parameterId (currentBank, baseId), knob);
    };

    for (size_t i = 0; i < mainKnobs.size(); ++i)
        mainAttachments.push_back (attach (panel::mainKnobs[i], mainKnobs[i]));

    const auto voice = currentBank == ParameterIds::voiceBank;
    // The PULSE bank leaves these null, which detaches both knobs.
    resonanceAttachment = voice ? attach (panel::resonanceKnob, resonanceKnob) : nullptr;
    deessAttachment = voice ? attach (panel::deessKnob, deessKnob) : nullptr;

    updateDeEssPage();
    voiceButton.setToggleState (voice, juce::dontSendNotification);
    pulseButton.setToggleState (! voice, juce::dontSendNotification);
    updateValueLabels();
}

void TESKDynamicsAudioProcessorEditor::updateDeEssPage()
{
    const auto page = deessPageShown;
    const auto main = ! page;
    const auto voiceControls = currentBank == ParameterIds::voiceBank && main;

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &resonanceKnob, &resonanceCaption, &resonanceReadout, &deessKnob, &deessCaption, &deessReadout })
        c->setVisible (voiceControls);

    for (size_t i = 0; i < mainKnobs.size(); ++i)
    {
        mainKnobs[i].setVisible (main);
        mainCaptions[i].setVisible (main);
        mainReadouts[i].setVisible (main);
    }
    voiceButton.setVisible (main);
    pulseButton.setVisible (main);
    deessPageButton.setVisible (voiceControls);
    backButton.setVisible (page);

    for (size_t i = 0; i < deessKnobs.size(); ++i)
    {
        deessKnobs[i].setVisible (page);
        deessCaptions[i].setVisible (page);
        deessReadouts[i].setVisible (page);
    }
    listenButton.setVisible (page);
    deltaButton.setVisible (page);
    showMonitoring();

    repaint();
}

// LISTEN and DELTA outlive the window and the page they are set on, and with either of them on
// the output is only a monitoring signal; the main page says so by keeping DE-ESS lit.
void TESKDynamicsAudioProcessorEditor::showMonitoring()
{
    const auto monitoring = isOn (ParameterIds::voiceDeessListen) || isOn (ParameterIds::voiceDeessDelta);
    deessPageButton.setToggleState (monitoring, juce::dontSendNotification);
}

void TESKDynamicsAudioProcessorEditor::selectBank (float modeValue)
{
    setParameter (ParameterIds::mode, modeValue);
    refreshBank();
}

void TESKDynamicsAudioProcessorEditor::onBackClicked()
{
    // Cleared before the page is swapped, because updateDeEssPage calls showMonitoring, which
    // reads both parameters to decide whether DE-ESS stays lit.
    setParameter (ParameterIds::voiceDeessListen, 0.0f);
    setParameter (ParameterIds::voiceDeessDelta, 0.0f);
    deessPageShown = false;
    updateDeEssPage();
}

// LISTEN and DELTA exclude each other: the other one is always switched off first.
void TESKDynamicsAudioProcessorEditor::onListenClicked()
{
    onMonitoringClicked (listenButton, ParameterIds::voiceDeessListen, deltaButton, ParameterIds::voiceDeessDelta);
}

void TESKDynamicsAudioProcessorEditor::onDeltaClicked()
{
    onMonitoringClicked (deltaButton, ParameterIds::voiceDeessDelta, listenButton, ParameterIds::voiceDeessListen);
}

// LISTEN and DELTA exclude each other: switching one on switches the other off first, so the
// host never sees both on.
void TESKDynamicsAudioProcessorEditor::onMonitoringClicked (juce::Button& clicked, const char* clickedId,
                                                            juce::Button& other, const char* otherId)
{
    // The click has already flipped the button, so this is the state the user asked for. Switching
    // off needs no change to the other parameter, which is left as it is.
    if (clicked.getToggleState())
    {
        setParameter (otherId, 0.0f);
        setParameter (clickedId, 1.0f);
        other.setToggleState (false, juce::dontSendNotification);
    }
    else
    {
        setParameter (clickedId, 0.0f);
    }
}

void TESKDynamicsAudioProcessorEditor::timerCallback()
{
    // DELTA wins over LISTEN on the panel as it does in the signal chain.
    const auto delta = isOn (ParameterIds::voiceDeessDelta);
    const auto listen = isOn (ParameterIds::voiceDeessListen);
    deltaButton.setToggleState (delta, juce::dontSendNotification);
    listenButton.setToggleState (listen && ! delta, juce::dontSendNotification);
    showMonitoring();

    // Polling the mode here also catches switches made by the host; without a change refreshBank
    // returns at once.
    refreshBank();
    updateValueLabels();

    for (const auto& area : { meterArea, lampArea })
        if (const auto visible = area.getIntersection (getLocalBounds()); ! visible.isEmpty())
            repaint (visible);
}
