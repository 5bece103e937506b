#pragma once

#include "editor/PanelLayout.h"
#include "editor/WindowSize.h"
#include "processor/host/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class TESKDynamicsAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    // "Times New Roman" and the default sans-serif as typefaces compiled into the plug-in, so
    // every machine draws the same letters whatever fonts it has installed. Loaded once for all
    // open editors and released with the last of them.
    struct EmbeddedTypefaces
    {
        EmbeddedTypefaces();

        juce::Typeface::Ptr serif, sans, sansBold;
    };

    // Draws every control from the embedded images; the images carry the lettering.
    class OakLook : public juce::LookAndFeel_V4
    {
    public:
        OakLook();
        ~OakLook() override;

        juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

        // The same font set in the embedded typeface. The framework resolves a font by its name
        // through the process-wide default look-and-feel, which belongs to the host and is shared
        // with every other open window; a font made from the typeface itself never asks it.
        juce::Font embedded (const juce::Font&) const;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted,
                                   bool down) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                               float endAngle, juce::Slider&) override;

        juce::Image knobStrip, socketBig, socketSmall, socketDetail;
        juce::Image voiceDown, voiceUp, pulseDown, pulseUp, deessDown, deessUp, backDown, backUp;
        juce::Image listenDown, listenUp, deltaDown, deltaUp;

    private:
        juce::Typeface::Ptr typefaceFor (const juce::Font&) const;

        juce::SharedResourcePointer<EmbeddedTypefaces> typefaces;
    };

    // The brass toggle: lever up at ON while processing, down at BYPASS while bypassed.
    class BrassBypassSwitch : public juce::ToggleButton
    {
    public:
        using juce::ToggleButton::ToggleButton;
        ~BrassBypassSwitch() override = default;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        juce::Image onImage, bypassImage;
    };

    // Lettering burned into the oak, or printed light on the dark bench plate.
    class BurnedLabel : public juce::Label
    {
    public:
        ~BurnedLabel() override = default;
        void paint (juce::Graphics&) override;

        bool lightText = false;
    };

    // A small dark rounded window with cream digits below each knob.
    class ValueWindow : public juce::Label
    {
    public:
        ~ValueWindow() override = default;
        void paint (juce::Graphics&) override;

        float windowWidth = 60.0f;
    };

    explicit TESKDynamicsAudioProcessorEditor (TESKDynamicsAudioProcessor&);
    ~TESKDynamicsAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    // The layout stays 840 x 560 units; the host's (or the desktop's) scale times the user's
    // size says how many screen pixels draw it.
    void setScaleFactor (float newScale) override;

    // The panel's right-click menu: every size of windowsize::percents, the current one ticked.
    juce::PopupMenu createSizeMenu();
    int getUserPercent() const noexcept { return userPercent; }
    // Resizes the window and keeps the choice for the next one; a host that refuses the new
    // size keeps the old one, and so does the menu.
    void chooseUserPercent (int percent);

    void refreshBank();
    void updateDeEssPage();
    void updateValueLabels();

private:
    friend struct EditorProbe;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    static constexpr size_t numMainKnobs = panel::mainKnobs.size();
    static constexpr size_t numDeessKnobs = panel::deessKnobs.size();

    void timerCallback() override;

    void configureKnob (juce::Slider&);
    void setParameter (const char* id, float normalisedValue);
    bool isOn (const char* id) const;

    void showMonitoring();
    void selectBank (float modeValue);
    void onListenClicked();
    void onDeltaClicked();
    void onMonitoringClicked (juce::Button& clicked, const char* clickedId, juce::Button& other, const char* otherId);
    void onBackClicked();

    void applyScale();

    void paintHeader (juce::Graphics&) const;
    void paintDeEssTexts (juce::Graphics&) const;
    void paintMeterBlock (juce::Graphics&) const;
    void paintNeedle (juce::Graphics&) const;
    void drawLevelBar (juce::Graphics&, float x, const char* label, float levelDb) const;
    void paintMatchLamp (juce::Graphics&) const;

    OakLook oakLook;
    TESKDynamicsAudioProcessor& processorRef;
    panel::DoubledImage panelImage, lightOverlayImage;
    juce::Image vuFaceImage, vuShadowImage, vuGlassImage, benchImage;

    juce::Slider resonanceKnob;
    juce::Slider deessKnob;
    BurnedLabel deessCaption;
    ValueWindow deessReadout;
    std::unique_ptr<SliderAttachment> deessAttachment;
    juce::TextButton deessPageButton { "DE-ESS SETTINGS" };
    juce::TextButton backButton { "BACK" };
    bool deessPageShown = false;

    std::array<juce::Slider, numDeessKnobs> deessKnobs;
    std::array<BurnedLabel, numDeessKnobs> deessCaptions;
    std::array<ValueWindow, numDeessKnobs> deessReadouts;
    std::vector<std::unique_ptr<SliderAttachment>> deessAttachments;
    juce::ToggleButton listenButton { "LISTEN" };
    juce::ToggleButton deltaButton { "DELTA" };

    BurnedLabel resonanceCaption;
    ValueWindow resonanceReadout;
    std::unique_ptr<SliderAttachment> resonanceAttachment;

    std::array<juce::Slider, numMainKnobs> mainKnobs;
    std::array<BurnedLabel, numMainKnobs> mainCaptions;
    std::array<ValueWindow, numMainKnobs> mainReadouts;
    std::vector<std::unique_ptr<SliderAttachment>> mainAttachments;
    juce::TextButton voiceButton { "VOICE" };
    juce::TextButton pulseButton { "PULSE" };
    BrassBypassSwitch bypassSwitch { "BYPASS" };
    std::unique_ptr<ButtonAttachment> bypassAttachment;
    int currentBank = -1;

    float hostScale = 1.0f;
    int userPercent = windowsize::defaultPercent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TESKDynamicsAudioProcessorEditor)
};
