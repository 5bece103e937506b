#pragma once

#include "processor/host/ParameterIds.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>

// Where each control and the meter sit on the panel. A knob is named by its parameter's base
// identifier; its caption and read-out come from the parameter table.
namespace panel
{
namespace base = ParameterIds::base;

// A bank page's knobs by index: the order in which they are made, attached and reached with the
// keyboard. Each bank attaches its own parameter of the same base identifier.
inline constexpr std::array mainKnobs { base::threshold, base::ratio, base::attack, base::release, base::character,
                                        base::transient, base::mix,   base::output, base::input };

// Where they sit: the lower row on the bench plate, left to right,
inline constexpr std::array benchRow { base::input,   base::threshold, base::ratio, base::attack,
                                       base::release, base::mix,       base::output };

// and the two knobs that flank the meter above the row, left and right.
inline constexpr std::array meterFlanks { base::character, base::transient };

// The index of a main knob, or mainKnobs.size() for a base identifier that is not one.
constexpr size_t mainIndexOf (const char* baseId)
{
    for (size_t i = 0; i < mainKnobs.size(); ++i)
        if (ParameterTable::sameText (mainKnobs[i], baseId))
            return i;
    return mainKnobs.size();
}

template <size_t size>
constexpr bool allMainKnobs (const std::array<const char*, size>& knobs)
{
    for (const auto* knob : knobs)
        if (mainIndexOf (knob) == mainKnobs.size())
            return false;
    return true;
}

// Every main knob has exactly one place.
static_assert (allMainKnobs (benchRow) && allMainKnobs (meterFlanks)
               && benchRow.size() + meterFlanks.size() == mainKnobs.size());

inline constexpr size_t characterIndex = mainIndexOf (meterFlanks[0]);
inline constexpr size_t transientIndex = mainIndexOf (meterFlanks[1]);

// The row spreads evenly between the plate's edges whatever its length; a row too long for
// full-size knobs draws them smaller instead of letting them overlap or leave the plate.
struct BenchPlace
{
    juce::Rectangle<int> knob, caption, readout;
};

inline BenchPlace benchPlace (size_t place)
{
    constexpr int left = 39, right = 797, fullWidth = 98, fullKnob = 94, minimumGap = 4;
    constexpr auto count = static_cast<int> (benchRow.size());
    constexpr auto pitch = count > 1 ? (right - left - fullWidth) / (count - 1) : 0;
    constexpr auto width = count > 1 ? std::min (fullWidth, pitch - minimumGap) : fullWidth;
    constexpr auto knobSize = std::min (fullKnob, width - minimumGap);

    const auto x = left + pitch * static_cast<int> (place);
    return { { x + (width - knobSize) / 2, 364 + (fullKnob - knobSize) / 2, knobSize, knobSize },
             { x, 344, width, 18 },
             { x, 449, width, 22 } };
}

// The VOICE bank's own knobs beside the meter, and the de-ess page's row.
inline constexpr const char* resonanceKnob = base::resonance;
inline constexpr const char* deessKnob = base::deess;
inline constexpr std::array deessKnobs { base::deessSensitivity, base::deessFocus,   base::deessSharpness,
                                         base::deessAttack,      base::deessRelease, base::deessMax };

template <size_t size>
constexpr bool allInTable (const std::array<const char*, size>& knobs)
{
    for (const auto* knob : knobs)
        if (ParameterTable::findEntry (knob) == nullptr)
            return false;
    return true;
}

static_assert (allInTable (mainKnobs) && allInTable (deessKnobs)
               && allInTable (std::array { resonanceKnob, deessKnob }));

// The gain-reduction meter: the needle turns about its pivot behind the round glass; the level
// bars beside it fill upwards from barBottom.
inline constexpr juce::Point<float> needlePivot { 420.0f, 263.0f };
inline constexpr float needleLength = 72.0f;
inline const juce::Rectangle<float> glassArea { 349.0f, 144.0f, 142.0f, 142.0f };

inline constexpr float barTop = 150.0f;
inline constexpr float barBottom = 271.0f;
inline constexpr float barTravel = 116.0f;
inline constexpr float barRangeDb = 60.0f;

// Skips an image that failed to decode, so the panel still paints.
void drawStretched (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area);

// An image stored at twice the size its drawing at 100 % needs. Its half is the exact 2 x 2 box
// mean of the stored pixels, and the files are made so that this half is the image the window
// always had: where the half covers every screen pixel it is drawn, as before, and the full image
// only where the screen needs more.
struct DoubledImage
{
    juce::Image full, half;
};

DoubledImage withExactHalf (const juce::Image& full);

// Each channel of each 2 x 2 block, premultiplied as stored, summed and rounded: (sum + 2) / 4.
// An image of odd width or height has no exact half and gives a null image.
juce::Image halveExactly (const juce::Image& image);

void drawStretched (juce::Graphics& g, const DoubledImage& image, juce::Rectangle<float> area);
} // namespace panel
