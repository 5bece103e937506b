/*
 * Paints the panel's two kinds of text: captions that look burned into the wood or stand out in
 * light letters, and read-outs in a dark rounded window. Everything is worked out from the
 * component's current size, text and font on each paint. Nothing is kept between paints.
 */
#include "editor/PluginEditor.h"

void TESKDynamicsAudioProcessorEditor::BurnedLabel::paint (juce::Graphics& g)
{
    const auto text = getText();
    if (text.isEmpty())
        return;

    struct Pass
    {
        juce::uint32 colour;
        int offset;
    };
    // Burned: a dark upper edge, a light lower edge, then the letters. Light: a shadow, then the letters.
    static constexpr Pass burned[] = { { 0x4c170d08, -1 }, { 0x8cffe4b8, 1 }, { 0xe6341909, 0 } };
    static constexpr Pass light[] = { { 0x990d0603, 1 }, { 0xffefd9aa, 0 } };

    g.setFont (getFont());
    // offset shifts the whole text vertically, with -1 moving it up. The letters come last in both
    // tables, so they cover all but the thin edges.
    const auto draw = [&] (const Pass& pass)
    {
        g.setColour (juce::Colour (pass.colour));
        g.drawFittedText (text, juce::Rectangle<int> (0, pass.offset, getWidth(), getHeight()), getJustificationType(),
                          1, 0.0f);
    };

    if (lightText)
        for (const auto& pass : light)
            draw (pass);
    else
        for (const auto& pass : burned)
            draw (pass);
}

void TESKDynamicsAudioProcessorEditor::ValueWindow::paint (juce::Graphics& g)
{
    constexpr float windowHeight = 19.0f;
    constexpr float corner = 5.0f;

    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    // A component narrower than windowWidth gets a window of its own width, centred; 9.5 below is
    // half the window height of 19, so the window is centred vertically as well.
    const auto w = std::min (width, windowWidth);
    const auto x = width / 2.0f - w / 2.0f;
    const auto y = height / 2.0f - 9.5f;

    g.setColour (juce::Colour (0x73ffe8c0));
    g.fillRoundedRectangle ({ x, y + 1.0f, w, windowHeight }, corner);

    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff170a03), x, y, juce::Colour (0xff2a160a), x, y + windowHeight, false));
    g.fillRoundedRectangle ({ x, y, w, windowHeight }, corner);

    g.setColour (juce::Colour (0x8c000000));
    g.drawRoundedRectangle ({ x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), 18.0f }, corner, 1.0f);

    g.setColour (juce::Colour (0xfff2e1b9));
    g.setFont (getFont());
    g.drawFittedText (getText(),
                      juce::Rectangle<int> (juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), 19),
                      juce::Justification::centred, 1, 0.0f);
}
