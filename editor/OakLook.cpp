#include "editor/PluginEditor.h"

#include "FontData.h"

namespace
{
constexpr int filmstripColumns = 12;
constexpr int filmstripRows = 8;
constexpr int lastFrame = filmstripColumns * filmstripRows - 1;
constexpr int knobInset = 15; // the knob sits this far inside its socket on every side

void drawStretched (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area)
{
    if (image.isNull())
        return;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (image, area, juce::RectanglePlacement::stretchToFit);
}

juce::Typeface::Ptr embedded (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}
} // namespace

TESKDynamicsAudioProcessorEditor::OakLook::OakLook() = default;
TESKDynamicsAudioProcessorEditor::OakLook::~OakLook() = default;

TESKDynamicsAudioProcessorEditor::EmbeddedFonts::EmbeddedFonts()
    : serif (embedded (FontData::LiberationSerifRegular_ttf, FontData::LiberationSerifRegular_ttfSize)),
      sans (embedded (FontData::LiberationSansRegular_ttf, FontData::LiberationSansRegular_ttfSize)),
      sansBold (embedded (FontData::LiberationSansBold_ttf, FontData::LiberationSansBold_ttfSize))
{
}

juce::Typeface::Ptr TESKDynamicsAudioProcessorEditor::EmbeddedFonts::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();
    if (name == "Times New Roman")
        return serif;
    if (name == juce::Font::getDefaultSansSerifFontName())
        return font.isBold() ? sansBold : sans;
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void TESKDynamicsAudioProcessorEditor::OakLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width,
                                                                  int height, float position, float, float,
                                                                  juce::Slider&)
{
    const auto size = std::min (width, height);
    const auto left = static_cast<float> (x) + static_cast<float> (width - size) * 0.5f;
    const auto top = static_cast<float> (y) + static_cast<float> (height - size) * 0.5f;
    const auto side = static_cast<float> (size);

    const auto& socket = size >= 112 ? socketBig : (size >= 100 ? socketDetail : socketSmall);
    drawStretched (g, socket, { left, top, side, side });

    if (knobStrip.isNull())
        return;

    const auto frame = juce::jlimit (0, lastFrame, juce::roundToInt (position * static_cast<float> (lastFrame)));
    const auto frameWidth = knobStrip.getWidth() / filmstripColumns;
    const auto frameHeight = knobStrip.getHeight() / filmstripRows;
    const auto knobSide = juce::roundToInt (std::max (side - 2.0f * knobInset, 0.0f));

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (knobStrip, juce::roundToInt (left + knobInset), juce::roundToInt (top + knobInset), knobSide, knobSide,
                 (frame % filmstripColumns) * frameWidth, (frame / filmstripColumns) * frameHeight, frameWidth,
                 frameHeight, false);
}

void TESKDynamicsAudioProcessorEditor::OakLook::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                      const juce::Colour&, bool, bool down)
{
    const auto pressed = button.getToggleState() || down;
    const auto text = button.getButtonText();

    const auto pick = [pressed] (const juce::Image& downImage, const juce::Image& upImage) -> const juce::Image&
    { return pressed ? downImage : upImage; };
    const auto& image = text == "DE-ESS"  ? pick (deessDown, deessUp)
                        : text == "BACK"  ? pick (backDown, backUp)
                        : text == "VOICE" ? pick (voiceDown, voiceUp)
                                          : pick (pulseDown, pulseUp);

    drawStretched (g, image, button.getLocalBounds().toFloat());
}

void TESKDynamicsAudioProcessorEditor::OakLook::drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool)
{
    // The button images carry their own engraved captions.
}

void TESKDynamicsAudioProcessorEditor::OakLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                                  bool highlighted, bool down)
{
    const auto text = button.getButtonText();
    const juce::Image* image = nullptr;
    if (text == "LISTEN")
        image = button.getToggleState() ? &listenDown : &listenUp;
    else if (text == "DELTA")
        image = button.getToggleState() ? &deltaDown : &deltaUp;

    if (image == nullptr || image->isNull())
    {
        juce::LookAndFeel_V4::drawToggleButton (g, button, highlighted, down);
        return;
    }

    drawStretched (g, *image, button.getLocalBounds().toFloat());
}

void TESKDynamicsAudioProcessorEditor::BrassBypassSwitch::paintButton (juce::Graphics& g, bool, bool)
{
    drawStretched (g, getToggleState() ? bypassImage : onImage, getLocalBounds().toFloat());
}
