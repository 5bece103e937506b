/*
 * Draws the live parts of the meter: the gain-reduction needle, the level bars and the match lamp.
 * The needle and the lamp read the processor's current values themselves, while drawLevelBar is
 * handed its level. Each drawing is worked out afresh from those values, in fixed panel
 * coordinates, so the graphics context must have the panel's origin. Later shapes cover earlier
 * ones, which makes the order of the fills matter.
 */
#include "editor/PluginEditor.h"

#include <cmath>

namespace
{
using namespace panel;

constexpr float maxReductionDb = 20.0f;

constexpr float lampThresholdDb = -55.0f;
constexpr float lampToleranceDb = 2.0f;

const juce::Colour engravedLight { 0x8cffe4b8 };
const juce::Colour meterInk { 0xff341909 };

void fillRounded (juce::Graphics& g, juce::Colour colour, juce::Rectangle<float> area, float corner)
{
    g.setColour (colour);
    g.fillRoundedRectangle (area, corner);
}

juce::Font engravedLabelFont()
{
    return juce::Font (10.0f, juce::Font::bold);
}

void drawEngravedLabel (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                        juce::Justification justification)
{
    // The light copy one pixel lower goes first; the ink then covers all but its lower edge.
    g.setFont (font);
    g.setColour (engravedLight);
    g.drawFittedText (text, area.translated (0, 1), justification, 1, 0.0f);
    g.setColour (meterInk);
    g.drawFittedText (text, area, justification, 1, 0.0f);
}
} // namespace

void TESKDynamicsAudioProcessorEditor::paintNeedle (juce::Graphics& g) const
{
    auto reduction = processorRef.gainReductionDb.load();
    // Written as a negated comparison so that NaN, like a negative value, also rests the needle at
    // 0 dB.
    if (isOn (ParameterIds::globalBypass) || ! (reduction > 0.0f))
        reduction = 0.0f;
    reduction = std::min (reduction, maxReductionDb);

    // Linear in dB: 0 dB at 60 degrees left of vertical, 20 dB at 60 degrees right.
    const auto angle = juce::degreesToRadians (reduction / maxReductionDb * 120.0f - 60.0f);
    // y grows downwards, so the cosine is subtracted. At 10 dB the angle is 0 and the tip stands
    // at (420, 191); at 5 dB it is -30 degrees and the tip lies near (384, 201).
    const juce::Point<float> tip { needlePivot.x + needleLength * std::sin (angle),
                                   needlePivot.y - needleLength * std::cos (angle) };

    // Restores the clip region on return; the needle is cut to the round glass only inside this
    // method.
    juce::Graphics::ScopedSaveState saved (g);
    juce::Path glass;
    glass.addEllipse (glassArea);
    g.reduceClipRegion (glass);

    g.setColour (juce::Colour (0x4c281406));
    g.drawLine (needlePivot.x + 3.0f, needlePivot.y + 4.0f, tip.x + 3.0f, tip.y + 4.0f, 3.0f);
    g.setColour (juce::Colour (0xff6a1c10));
    g.drawLine (needlePivot.x, needlePivot.y, tip.x, tip.y, 1.7f);

    g.setColour (juce::Colour (0x59281406));
    g.fillEllipse (needlePivot.x - 5.0f, needlePivot.y - 3.0f, 12.0f, 12.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe9c48a), needlePivot.x - 3.0f, needlePivot.y - 3.0f,
                                             juce::Colour (0xff2e1a0c), needlePivot.x + 5.0f, needlePivot.y + 5.0f,
                                             false));
    g.fillEllipse (needlePivot.x - 6.0f, needlePivot.y - 6.0f, 12.0f, 12.0f);
}

void TESKDynamicsAudioProcessorEditor::drawLevelBar (juce::Graphics& g, float x, const char* label, float levelDb) const
{
    fillRounded (g, juce::Colour (0x80ffe8c0), { x + 1.0f, barTop + 1.0f, 20.0f, 126.0f }, 10.0f);
    fillRounded (g, juce::Colour (0xff120803), { x, barTop, 20.0f, 126.0f }, 10.0f);
    g.setColour (juce::Colour (0x99000000));
    g.drawRoundedRectangle ({ x + 0.75f, barTop + 0.75f, 18.5f, 124.5f }, 10.0f, 1.5f);

    // Maps -60 to 0 dB onto 0 to 116 pixels and limits the rest: -30 dB gives 58, and a level
    // above 0 dB stays at 116, 5 pixels below barTop.
    const auto height = barTravel * juce::jlimit (0.0f, 1.0f, (levelDb + barRangeDb) / barRangeDb);
    // Without this test the glow, which is 5 pixels taller than the bar, would still show at
    // silence.
    if (height > 0.5f)
    {
        fillRounded (g, juce::Colour (0x38ffbe5a), { x + 2.5f, barBottom - 2.5f - height, 15.0f, height + 5.0f }, 6.0f);

        juce::ColourGradient amber (juce::Colour (0xff9a5a14), x + 5.0f, 0.0f, juce::Colour (0xffb3701c), x + 15.0f,
                                    0.0f, false);
        amber.addColour (0.45, juce::Colour (0xfff6c766));
        amber.addColour (0.55, juce::Colour (0xffffe7a8));
        g.setGradientFill (amber);
        g.fillRoundedRectangle ({ x + 5.0f, barBottom - height, 10.0f, height }, 5.0f);
    }

    fillRounded (g, juce::Colour (0x38ffffff), { x + 7.0f, barBottom - barTravel, 2.0f, barTravel }, 1.0f);

    const auto left = static_cast<int> (x);
    drawEngravedLabel (g, oakLook.embedded (engravedLabelFont()), label, { left - 14, 280, 48, 14 },
                       juce::Justification::centred);
}

void TESKDynamicsAudioProcessorEditor::paintMatchLamp (juce::Graphics& g) const
{
    const auto in = processorRef.inputLevelDb.load();
    const auto out = processorRef.outputLevelDb.load();
    // Both levels must exceed -55 dB, so silence at both ends does not light the lamp. The
    // difference is strict: -20 and -18.5 dB match, -20 and -18 dB do not.
    const auto matched = in > lampThresholdDb && out > lampThresholdDb && std::abs (in - out) < lampToleranceDb;

    g.setColour (juce::Colour (0x73140800));
    g.fillEllipse (690.0f, 491.0f, 24.0f, 24.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfffbe8bf), 690.0f, 489.0f, juce::Colour (0xff5a3b18),
                                             711.0f, 510.0f, false));
    g.fillEllipse (688.0f, 487.0f, 24.0f, 24.0f);

    if (matched)
    {
        // The glow fades to zero alpha 22 pixels from the centre, which is the radius of the
        // ellipse, so it has no visible rim.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x88ffaa3c), 700.0f, 499.0f, juce::Colour (0x00ffaa3c),
                                                 722.0f, 499.0f, true));
        g.fillEllipse (678.0f, 477.0f, 44.0f, 44.0f);
    }

    const auto bulbTop = matched ? juce::Colour (0xfffff3c8) : juce::Colour (0xffa08a6a);
    const auto bulbBottom = matched ? juce::Colour (0xff8a4a08) : juce::Colour (0xff2a1808);
    g.setGradientFill (juce::ColourGradient (bulbTop, 696.0f, 495.0f, bulbBottom, 706.0f, 505.0f, false));
    g.fillEllipse (693.0f, 492.0f, 14.0f, 14.0f);

    g.setColour (juce::Colour (0x8cffffff));
    g.fillEllipse (695.5f, 494.0f, 4.0f, 3.0f);

    drawEngravedLabel (g, oakLook.embedded (engravedLabelFont()), "MATCH", { 716, 492, 60, 14 },
                       juce::Justification::centredLeft);
}
