/*
 * Paints the panel in layers: background, header, then either the de-ess page's texts or the meter
 * block, then the match lamp. JUCE draws the child controls after paint and calls
 * paintOverChildren last, so the light overlay falls on the knobs and buttons too. Coordinates are
 * the fixed 840 x 560 layout units, mostly arranged round the centre line x = 420. The level bars
 * read values that the audio code stores in the processor.
 */
#include "editor/PluginEditor.h"

namespace
{
// The alpha of 0x8c, about 55 percent, lets the wood show through the light edge.
const juce::Colour engravedLight { 0x8cffe4b8 };
const juce::Colour headerInk { 0xff4a2410 };

juce::Font serifFont (float height)
{
    return juce::Font ("Times New Roman", height, juce::Font::plain);
}

juce::Font sansFont (float height)
{
    return juce::Font (height, juce::Font::plain);
}

// Dark letters with a one-pixel light edge below them, as if engraved.
void drawEngraved (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour ink,
                   juce::Justification justification = juce::Justification::centred)
{
    // The light copy goes first, one unit lower, so that the ink covers all of it but the lower
    // edge. In the reverse order the light would wash over the letters.
    g.setColour (engravedLight);
    g.drawFittedText (text, area.translated (0, 1), justification, 1, 0.0f);
    g.setColour (ink);
    g.drawFittedText (text, area, justification, 1, 0.0f);
}
} // namespace

using panel::drawStretched;

void TESKDynamicsAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    drawStretched (g, panelImage, getLocalBounds().toFloat());
    paintHeader (g);

    if (deessPageShown)
        paintDeEssTexts (g);
    else
        paintMeterBlock (g);

    paintMatchLamp (g);
}

void TESKDynamicsAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    drawStretched (g, lightOverlayImage, getLocalBounds().toFloat());
}

void TESKDynamicsAudioProcessorEditor::paintHeader (juce::Graphics& g) const
{
    constexpr float ruleThickness = 1.15f;
    // The light line is drawn first and the dark one partly over it, one unit higher. The two
    // rules mirror each other round x = 420: they span 91 to 150 units on either side.
    for (const auto& [colour, y] : { std::pair { juce::Colour (0x80ffe4b8), 66.0f }, std::pair { headerInk, 65.0f } })
    {
        g.setColour (colour);
        g.drawLine (270.0f, y, 329.0f, y, ruleThickness);
        g.drawLine (511.0f, y, 570.0f, y, ruleThickness);
    }

    g.setFont (oakLook.embedded (serifFont (37.0f)));
    drawEngraved (g, "T E S K", { 330, 40, 180, 43 }, headerInk);
    g.setFont (oakLook.embedded (sansFont (12.0f)));
    drawEngraved (g, "D Y N A M I C S", { 318, 82, 204, 22 }, headerInk);
}

void TESKDynamicsAudioProcessorEditor::paintDeEssTexts (juce::Graphics& g) const
{
    g.setFont (oakLook.embedded (serifFont (25.0f)));
    drawEngraved (g, "I N T E L L I G E N T   D E - E S S", { 130, 122, 580, 45 }, headerInk);
    g.setFont (oakLook.embedded (sansFont (13.0f)));
    drawEngraved (g, "VOICE  |  Sibilance detection and selective reduction", { 120, 168, 600, 25 }, headerInk);
    g.setFont (oakLook.embedded (sansFont (12.0f)));
    drawEngraved (g, "LISTEN = detector bands    |    DELTA = removed audio", { 120, 434, 600, 22 }, headerInk);
}

void TESKDynamicsAudioProcessorEditor::paintMeterBlock (juce::Graphics& g) const
{
    // The order is the depth of the instrument: the shadow lies under the face, and the needle
    // lies between face and glass. Shadow and face share the centre (420, 215).
    drawStretched (g, benchImage, { 44.0f, 330.0f, 752.0f, 142.0f });
    drawStretched (g, vuShadowImage, { 300.0f, 95.0f, 240.0f, 240.0f });
    drawStretched (g, vuFaceImage, { 318.0f, 113.0f, 204.0f, 204.0f });
    paintNeedle (g);
    drawStretched (g, vuGlassImage, panel::glassArea);
    drawLevelBar (g, 300.0f, "IN", processorRef.inputLevelDb.load());
    drawLevelBar (g, 520.0f, "OUT", processorRef.outputLevelDb.load());
}
