/*
 * Lets tests reach into an open plug-in editor: it hands out references to its knobs, read-outs
 * and buttons, runs its timer callback on demand and paints it into an image. Nothing is copied,
 * so what a test does to a control happens in the editor itself. A probe holds no state beyond its
 * reference and several can be made for one editor, but none may outlive it.
 */
#pragma once

#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

// Access to the editor's children and state for tests, as a user would reach them on screen.
struct EditorProbe
{
    explicit EditorProbe (TESKDynamicsAudioProcessorEditor& e) : editor (e) {}

    // A bank page's knob by its parameter's base identifier.
    juce::Slider& mainKnob (const char* baseId) { return editor.mainKnobs[mainPlace (baseId)]; }
    // The index is the knob's place in the editor's own array and is not checked here.
    juce::Slider& deessKnob (size_t i) { return editor.deessKnobs[i]; }
    juce::Slider& resonanceKnob() { return editor.resonanceKnob; }
    // The single knob named deessKnob, not one of the deessKnobs array above.
    juce::Slider& deessAmountKnob() { return editor.deessKnob; }
    juce::Label& mainReadout (const char* baseId) { return editor.mainReadouts[mainPlace (baseId)]; }
    juce::Label& deessReadout (size_t i) { return editor.deessReadouts[i]; }
    juce::Label& resonanceReadout() { return editor.resonanceReadout; }
    juce::Button& voiceButton() { return editor.voiceButton; }
    juce::Button& pulseButton() { return editor.pulseButton; }
    juce::Button& deessPageButton() { return editor.deessPageButton; }
    juce::Button& backButton() { return editor.backButton; }
    juce::Button& listenButton() { return editor.listenButton; }
    juce::Button& deltaButton() { return editor.deltaButton; }
    juce::Button& bypassSwitch() { return editor.bypassSwitch; }
    TESKDynamicsAudioProcessorEditor::OakLook& look() { return editor.oakLook; }
    bool deessPageShown() const { return editor.deessPageShown; }
    int currentBank() const { return editor.currentBank; }
    // Runs the timer's work at once, so a test decides when the editor picks up outside changes
    // and needs no message loop.
    void tick() { editor.timerCallback(); }

    // Drops every decoded image, as if none of them could be decoded.
    void dropImages()
    {
        editor.panelImage = {};
        editor.lightOverlayImage = {};
        // Goes through pointers because a juce::Image is a handle: a loop over copies would empty
        // the copies and leave the editor's images in place.
        for (auto* image : { &editor.vuFaceImage, &editor.vuShadowImage, &editor.vuGlassImage, &editor.benchImage,
                             &editor.bypassSwitch.onImage, &editor.bypassSwitch.bypassImage })
            *image = juce::Image();
        auto& l = editor.oakLook;
        for (auto* image : { &l.knobStrip, &l.socketBig, &l.socketSmall, &l.socketDetail, &l.voiceDown, &l.voiceUp,
                             &l.pulseDown, &l.pulseUp, &l.deessDown, &l.deessUp, &l.backDown, &l.backUp, &l.listenDown,
                             &l.listenUp, &l.deltaDown, &l.deltaUp })
            *image = juce::Image();
    }

    // At scale 1 a pixel of the image has the same coordinates as in the editor.
    juce::Image render() { return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f); }

    TESKDynamicsAudioProcessorEditor& editor;

private:
    static size_t mainPlace (const char* baseId)
    {
        // Wrapped in a juce::String so that the text is compared and not two pointers.
        for (size_t i = 0; i < panel::mainKnobs.size(); ++i)
            if (juce::String (panel::mainKnobs[i]) == baseId)
                return i;
        // An unknown identifier fails the test but still yields place 0, because the callers must
        // return a reference to something.
        ADD_FAILURE() << baseId << " is not a knob of the bank page";
        return 0;
    }
};
