/*
 * Draws the knobs, buttons and bypass switch from images and supplies the fonts for the panel's
 * text. The panel helpers prepare and scale the images; the OakLook drawing methods choose an
 * image by size, caption or state. Fonts pass through typefaceFor, which maps known names to the
 * embedded typefaces. Where it knows no match, or a toggle has no image, the framework's own
 * behaviour takes over.
 */
#include "editor/PluginEditor.h"

#include "FontData.h"

namespace
{
constexpr int filmstripColumns = 12;
constexpr int filmstripRows = 8;
// 12 x 8 makes 96 frames, numbered 0 to 95.
constexpr int lastFrame = filmstripColumns * filmstripRows - 1;
constexpr int knobInset = 15; // the knob sits this far inside its socket on every side

juce::Typeface::Ptr embedded (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}
} // namespace

void panel::drawStretched (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area)
{
    if (image.isNull())
        return;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (image, area, juce::RectanglePlacement::stretchToFit);
}

juce::Image panel::halveExactly (const juce::Image& image)
{
    const auto width = image.getWidth() / 2;
    const auto height = image.getHeight() / 2;
    // Halving rounds down, so 225 gives 112 and fails the comparison, as 224 is not 225. A null
    // image has size 0 and would pass it, hence the separate test.
    if (image.isNull() || image.getWidth() != 2 * width || image.getHeight() != 2 * height)
        return {};

    // Left uncleared, since the loops below write each pixel.
    juce::Image half (image.getFormat(), width, height, false);
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dest (half, juce::Image::BitmapData::writeOnly);
    const auto channels = source.pixelStride;
    for (int y = 0; y < height; ++y)
    {
        const auto* top = source.getLinePointer (2 * y);
        const auto* bottom = source.getLinePointer (2 * y + 1);
        auto* out = dest.getLinePointer (y);
        for (int x = 0; x < width; ++x)
        {
            const auto* a = top + 2 * x * channels;
            const auto* b = bottom + 2 * x * channels;
            for (int c = 0; c < channels; ++c)
            {
                // The bytes are added as int, so four times 255 cannot overflow. With 10, 11, 11
                // and 11 the sum is 43, and (43 + 2) >> 2 gives 11, where plain truncation would
                // give 10.
                const auto sum = a[c] + a[c + channels] + b[c] + b[c + channels];
                out[x * dest.pixelStride + c] = static_cast<juce::uint8> ((sum + 2) >> 2);
            }
        }
    }
    return half;
}

panel::DoubledImage panel::withExactHalf (const juce::Image& full)
{
    return { full, halveExactly (full) };
}

void panel::drawStretched (juce::Graphics& g, const DoubledImage& image, juce::Rectangle<float> area)
{
    // The choice is made in physical pixels: a 128-pixel area needs 128 at scale 1, which a half
    // of 128 covers, but 192 at scale 1.5, which takes the full image. A null half also leads to
    // the full image.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto halfCovers = image.half.isValid() && image.half.getWidth() >= juce::roundToInt (area.getWidth() * scale)
                            && image.half.getHeight() >= juce::roundToInt (area.getHeight() * scale);
    drawStretched (g, halfCovers ? image.half : image.full, area);
}

using panel::drawStretched;

TESKDynamicsAudioProcessorEditor::OakLook::OakLook() = default;
TESKDynamicsAudioProcessorEditor::OakLook::~OakLook() = default;

TESKDynamicsAudioProcessorEditor::EmbeddedTypefaces::EmbeddedTypefaces()
    : serif (embedded (FontData::LiberationSerifRegular_ttf, FontData::LiberationSerifRegular_ttfSize)),
      sans (embedded (FontData::LiberationSansRegular_ttf, FontData::LiberationSansRegular_ttfSize)),
      sansBold (embedded (FontData::LiberationSansBold_ttf, FontData::LiberationSansBold_ttfSize))
{
}

juce::Typeface::Ptr TESKDynamicsAudioProcessorEditor::OakLook::typefaceFor (const juce::Font& font) const
{
    // The name decides, and bold matters only for the sans-serif: a bold serif request gets the
    // regular face. Null tells the callers to fall back, to the framework's lookup or to the
    // unchanged font.
    const auto name = font.getTypefaceName();
    if (name == "Times New Roman")
        return typefaces->serif;
    if (name == juce::Font::getDefaultSansSerifFontName())
        return font.isBold() ? typefaces->sansBold : typefaces->sans;
    return nullptr;
}

juce::Typeface::Ptr TESKDynamicsAudioProcessorEditor::OakLook::getTypefaceForFont (const juce::Font& font)
{
    if (auto typeface = typefaceFor (font))
        return typeface;
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

juce::Font TESKDynamicsAudioProcessorEditor::OakLook::embedded (const juce::Font& font) const
{
    // Only the height carries over: a style change would drop the typeface and look it up by
    // name again.
    if (auto typeface = typefaceFor (font))
        return juce::Font (typeface).withHeight (font.getHeight());
    return font;
}

void TESKDynamicsAudioProcessorEditor::OakLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width,
                                                                  int height, float position, float, float,
                                                                  juce::Slider&)
{
    // The drawing is the largest centred square: a 120 x 100 slider gets side 100 and starts 10
    // pixels in from the left.
    const auto size = std::min (width, height);
    const auto left = static_cast<float> (x) + static_cast<float> (width - size) * 0.5f;
    const auto top = static_cast<float> (y) + static_cast<float> (height - size) * 0.5f;
    const auto side = static_cast<float> (size);

    const auto& socket = size >= 112 ? socketBig : (size >= 100 ? socketDetail : socketSmall);
    drawStretched (g, socket, { left, top, side, side });

    if (knobStrip.isNull())
        return;

    // position runs from 0 to 1 and picks the nearest frame: 0.25 * 95 = 23.75 gives frame 24,
    // found at column 0 of row 2, as frames run along the rows.
    const auto frame = juce::jlimit (0, lastFrame, juce::roundToInt (position * static_cast<float> (lastFrame)));
    const auto frameWidth = knobStrip.getWidth() / filmstripColumns;
    const auto frameHeight = knobStrip.getHeight() / filmstripRows;
    // Never negative: a socket of 94 leaves 64 for the knob, and one under 30 leaves 0.
    const auto knobSide = juce::roundToInt (std::max (side - 2.0f * knobInset, 0.0f));

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (knobStrip, juce::roundToInt (left + knobInset), juce::roundToInt (top + knobInset), knobSide, knobSide,
                 (frame % filmstripColumns) * frameWidth, (frame / filmstripColumns) * frameHeight, frameWidth,
                 frameHeight, false);
}

void TESKDynamicsAudioProcessorEditor::OakLook::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                      const juce::Colour&, bool, bool down)
{
    // A toggled button looks pressed, which is how showMonitoring keeps DE-ESS lit.
    const auto pressed = button.getToggleState() || down;
    const auto text = button.getButtonText();

    const auto pick = [pressed] (const juce::Image& downImage, const juce::Image& upImage) -> const juce::Image&
    { return pressed ? downImage : upImage; };
    // The caption selects the image, so changing a button's text changes its picture; any other
    // text ends up with the PULSE pair.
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

    // Reached with a caption other than the two, or with an image that is null, so the toggle is
    // still drawn either way.
    if (image == nullptr || image->isNull())
    {
        // The framework's own switch, its caption in the embedded sans-serif.
        const auto fontSize = std::min (15.0f, static_cast<float> (button.getHeight()) * 0.75f);
        const auto tickWidth = fontSize * 1.1f;
        drawTickBox (g, button, 4.0f, (static_cast<float> (button.getHeight()) - tickWidth) * 0.5f, tickWidth,
                     tickWidth, button.getToggleState(), button.isEnabled(), highlighted, down);
        g.setColour (button.findColour (juce::ToggleButton::textColourId));
        g.setFont (embedded (juce::Font (fontSize)));
        // Has to follow setColour, which would replace the reduced opacity.
        if (! button.isEnabled())
            g.setOpacity (0.5f);
        g.drawFittedText (
            button.getButtonText(),
            button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth) + 10).withTrimmedRight (2),
            juce::Justification::centredLeft, 10);
        return;
    }

    drawStretched (g, *image, button.getLocalBounds().toFloat());
}

void TESKDynamicsAudioProcessorEditor::BrassBypassSwitch::paintButton (juce::Graphics& g, bool, bool)
{
    // Toggled on means bypassed, so the on image belongs to the untoggled state.
    drawStretched (g, getToggleState() ? bypassImage : onImage, getLocalBounds().toFloat());
}
