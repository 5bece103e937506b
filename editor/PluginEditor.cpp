/*
 * Builds the plug-in window: it decodes the embedded images, sets up knobs, captions, readouts and
 * buttons, places them, and gives the click handlers their way to write and read parameters. The
 * constructor fills the look-and-feel before the controls start using it, then sets the size,
 * which runs resized, and applies the user's scale. Layout is done in fixed 840 x 560 units, so
 * scaling never changes a coordinate here. Knob changes flow through onValueChange into
 * updateValueLabels, while the timer started at the end drives the periodic work.
 */
#include "editor/PluginEditor.h"

#include "BinaryData.h"

namespace
{
// 290 degrees of travel with the gap centred at six o'clock.
constexpr float rotaryStart = juce::degreesToRadians (215.0f);
// JUCE measures these angles clockwise from twelve o'clock. 215 lies 35 degrees past six o'clock
// (180), and 505 - 360 = 145 lies 35 degrees before it, so the gap is 70 degrees and mid-travel,
// 360, points straight up. The end has to stay above the start, hence 505 and not 145.
constexpr float rotaryEnd = juce::degreesToRadians (505.0f);

juce::Font labelFont (float height)
{
    return juce::Font (height, juce::Font::plain).withStyle (juce::Font::bold);
}

juce::Image decode (const char* data, int size)
{
    // Data that cannot be decoded gives a null image, not an exception.
    return juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
}
} // namespace

TESKDynamicsAudioProcessorEditor::TESKDynamicsAudioProcessorEditor (TESKDynamicsAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    using namespace BinaryData;
    panelImage = panel::withExactHalf (decode (oak_panel_png, oak_panel_pngSize));
    vuFaceImage = decode (walnut_vu_no_needle_png, walnut_vu_no_needle_pngSize);
    vuShadowImage = decode (vu_shadow_png, vu_shadow_pngSize);
    vuGlassImage = decode (vu_glass_png, vu_glass_pngSize);
    benchImage = decode (bench_png, bench_pngSize);
    lightOverlayImage = panel::withExactHalf (decode (light_overlay_png, light_overlay_pngSize));
    bypassSwitch.onImage = decode (toggle2_on_png, toggle2_on_pngSize);
    bypassSwitch.bypassImage = decode (toggle2_bypass_png, toggle2_bypass_pngSize);
    oakLook.knobStrip = decode (knob_strip_skirted_png, knob_strip_skirted_pngSize);
    oakLook.socketBig = decode (socket_big_png, socket_big_pngSize);
    oakLook.socketSmall = decode (socket_small_png, socket_small_pngSize);
    oakLook.socketDetail = decode (socket_detail_png, socket_detail_pngSize);
    oakLook.voiceDown = decode (btn_voice_down_png, btn_voice_down_pngSize);
    oakLook.voiceUp = decode (btn_voice_up_png, btn_voice_up_pngSize);
    oakLook.pulseDown = decode (btn_pulse_down_png, btn_pulse_down_pngSize);
    oakLook.pulseUp = decode (btn_pulse_up_png, btn_pulse_up_pngSize);
    oakLook.deessDown = decode (btn_deess_down_png, btn_deess_down_pngSize);
    oakLook.deessUp = decode (btn_deess_up_png, btn_deess_up_pngSize);
    oakLook.backDown = decode (btn_back_down_png, btn_back_down_pngSize);
    oakLook.backUp = decode (btn_back_up_png, btn_back_up_pngSize);
    oakLook.listenDown = decode (btn_listen_down_png, btn_listen_down_pngSize);
    oakLook.listenUp = decode (btn_listen_up_png, btn_listen_up_pngSize);
    oakLook.deltaDown = decode (btn_delta_down_png, btn_delta_down_pngSize);
    oakLook.deltaUp = decode (btn_delta_up_png, btn_delta_up_pngSize);

    // The child components inherit this look-and-feel from the editor. JUCE does not take
    // ownership of it, so the destructor has to detach it again.
    setLookAndFeel (&oakLook);

    // Every knob comes with a burned-in caption above and a value window below.
    const auto addKnob =
        [this] (juce::Slider& knob, BurnedLabel& caption, const char* baseId, float captionHeight, ValueWindow& readout)
    {
        configureKnob (knob);
        // One changed knob refreshes the whole set of readouts. An attachment that moves its
        // slider to the parameter's value comes through here as well, so host automation also
        // reaches the text.
        knob.onValueChange = [this] { updateValueLabels(); };
        addAndMakeVisible (knob);
        caption.setText (ParameterTable::entryOf (baseId).caption, juce::dontSendNotification);
        caption.setFont (oakLook.embedded (labelFont (captionHeight)));
        caption.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (caption);
        readout.setFont (oakLook.embedded (labelFont (12.0f)));
        readout.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (readout);
        // Labels would otherwise keep their clicks to themselves; with the editor listening, a
        // right-click on a caption or readout opens the size menu too.
        caption.addMouseListener (this, false);
        readout.addMouseListener (this, false);
    };

    for (size_t i = 0; i < mainKnobs.size(); ++i)
        addKnob (mainKnobs[i], mainCaptions[i], panel::mainKnobs[i], 12.0f, mainReadouts[i]);

    // These captions sit on the dark bench plate, so they are printed light and slightly smaller.
    // This has to follow the loop above, because addKnob sets the 12 point font that is replaced
    // here.
    for (const auto* baseId : panel::benchRow)
    {
        auto& caption = mainCaptions[panel::mainIndexOf (baseId)];
        caption.lightText = true;
        caption.setFont (oakLook.embedded (labelFont (11.0f)));
    }
    mainReadouts[panel::characterIndex].windowWidth = 66.0f;
    mainReadouts[panel::transientIndex].windowWidth = 66.0f;

    addKnob (resonanceKnob, resonanceCaption, panel::resonanceKnob, 12.0f, resonanceReadout);
    addKnob (deessKnob, deessCaption, panel::deessKnob, 12.0f, deessReadout);
    resonanceReadout.windowWidth = 66.0f;
    deessReadout.windowWidth = 66.0f;

    for (size_t i = 0; i < deessKnobs.size(); ++i)
    {
        addKnob (deessKnobs[i], deessCaptions[i], panel::deessKnobs[i], 11.0f, deessReadouts[i]);
        deessReadouts[i].windowWidth = 66.0f;
        // These knobs are tied to the VOICE bank's parameters whichever bank is shown. The
        // attachments refer to their sliders, so they are declared after them in the class and are
        // destroyed first.
        deessAttachments.push_back (std::make_unique<SliderAttachment> (
            processorRef.parameters, ParameterTable::parameterId (ParameterIds::voiceBank, panel::deessKnobs[i]),
            deessKnobs[i]));
    }

    addAndMakeVisible (listenButton);
    addAndMakeVisible (deltaButton);
    listenButton.onClick = [this] { onListenClicked(); };
    deltaButton.onClick = [this] { onDeltaClicked(); };
    // LISTEN and DELTA have no attachment, so their first state is read from the parameters by
    // hand. Without dontSendNotification, setting it would count as a click and run the handlers
    // above.
    listenButton.setToggleState (isOn (ParameterIds::voiceDeessListen), juce::dontSendNotification);
    deltaButton.setToggleState (isOn (ParameterIds::voiceDeessDelta), juce::dontSendNotification);

    addAndMakeVisible (deessPageButton);
    addAndMakeVisible (backButton);
    deessPageButton.setButtonText ("DE-ESS");
    deessPageButton.onClick = [this]
    {
        deessPageShown = true;
        updateDeEssPage();
    };
    backButton.onClick = [this] { onBackClicked(); };

    addAndMakeVisible (voiceButton);
    addAndMakeVisible (pulseButton);

    addAndMakeVisible (bypassSwitch);
    bypassAttachment =
        std::make_unique<ButtonAttachment> (processorRef.parameters, ParameterIds::globalBypass, bypassSwitch);

    // The processor's mode uses the same two ends: 0 is VOICE and 1 is PULSE.
    voiceButton.onClick = [this] { selectBank (0.0f); };
    pulseButton.onClick = [this] { selectBank (1.0f); };

    // Setting the size calls resized at once, so the controls it places must be set up by now.
    setSize (840, 560);
    setResizable (false, false);
    // The stored size has to be read before applyScale, which multiplies it by the host's scale.
    // With 150 percent and a host scale of 1 the factor is 1.5, and the panel covers 1260 x 840.
    userPercent = windowsize::readPercent (windowsize::preferenceFile());
    applyScale();

    refreshBank();
    updateDeEssPage();
    // 33 ms gives about 30 callbacks a second, delivered on the message thread.
    startTimer (33);
}

TESKDynamicsAudioProcessorEditor::~TESKDynamicsAudioProcessorEditor()
{
    // oakLook is a member and dies before the Component base class does, so the base must let go
    // of it first.
    setLookAndFeel (nullptr);
}

void TESKDynamicsAudioProcessorEditor::configureKnob (juce::Slider& knob)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The last argument makes a drag stop at the ends of the travel instead of wrapping from
    // maximum to minimum.
    knob.setRotaryParameters (rotaryStart, rotaryEnd, true);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}

void TESKDynamicsAudioProcessorEditor::resized()
{
    // Knob, caption and readout share a centre line and have to be moved together: 35 + 57, 20 +
    // 72 and 36 + 56 all give x = 92.
    resonanceKnob.setBounds (35, 177, 114, 114);
    resonanceCaption.setBounds (20, 150, 144, 20);
    resonanceReadout.setBounds (36, 284, 112, 22);
    mainKnobs[panel::characterIndex].setBounds (179, 177, 114, 114);
    mainCaptions[panel::characterIndex].setBounds (164, 150, 144, 20);
    mainReadouts[panel::characterIndex].setBounds (180, 284, 112, 22);
    mainKnobs[panel::transientIndex].setBounds (547, 177, 114, 114);
    mainCaptions[panel::transientIndex].setBounds (532, 150, 144, 20);
    mainReadouts[panel::transientIndex].setBounds (548, 284, 112, 22);
    deessKnob.setBounds (691, 177, 114, 114);
    deessCaption.setBounds (676, 150, 144, 20);
    deessReadout.setBounds (692, 284, 112, 22);

    for (size_t place = 0; place < panel::benchRow.size(); ++place)
    {
        const auto bounds = panel::benchPlace (place);
        const auto index = panel::mainIndexOf (panel::benchRow[place]);
        mainKnobs[index].setBounds (bounds.knob);
        mainCaptions[index].setBounds (bounds.caption);
        mainReadouts[index].setBounds (bounds.readout);
    }

    for (size_t i = 0; i < deessKnobs.size(); ++i)
    {
        // Columns are 122 units apart. With captions 114 wide that leaves 8 units between
        // neighbours, and knob and caption share their centre: 59 + 55 = 57 + 57.
        const auto x = 122 * static_cast<int> (i);
        deessKnobs[i].setBounds (59 + x, 242, 110, 110);
        deessCaptions[i].setBounds (57 + x, 219, 114, 20);
        deessReadouts[i].setBounds (57 + x, 345, 114, 22);
    }

    voiceButton.setBounds (232, 479, 128, 40);
    deessPageButton.setBounds (356, 479, 128, 40);
    // BACK takes exactly the place of the DE-ESS button, so only one of the two may be visible at
    // a time.
    backButton.setBounds (356, 479, 128, 40);
    pulseButton.setBounds (480, 479, 128, 40);
    listenButton.setBounds (281, 386, 128, 40);
    deltaButton.setBounds (431, 386, 128, 40);
    bypassSwitch.setBounds (641, 40, 67, 104);
}

// A click is a whole gesture of its own, so hosts recording automation in touch or latch mode
// take the new value instead of missing it or writing over it at once.
void TESKDynamicsAudioProcessorEditor::setParameter (const char* id, float normalisedValue)
{
    // An unknown id does nothing. The value is the normalised 0 to 1 one, not the parameter's own
    // range.
    if (auto* parameter = processorRef.parameters.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalisedValue);
        parameter->endChangeGesture();
    }
}

bool TESKDynamicsAudioProcessorEditor::isOn (const char* id) const
{
    // The raw cell holds the parameter's plain value, so a switch reads 0 or 1 and 0.5 already
    // counts as on. An unknown id reads as off.
    if (const auto* cell = processorRef.parameters.getRawParameterValue (id))
        return cell->load() >= 0.5f;
    return false;
}
