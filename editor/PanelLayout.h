#pragma once

#include "processor/ParameterIds.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

// Where each control and the meter sit on the panel. A knob is named by its parameter's base
// identifier; its caption and read-out come from the parameter table.
namespace panel
{
namespace base = ParameterIds::base;

// The bank page's knobs. Each bank attaches its own parameter of the same base identifier.
inline constexpr std::array mainKnobs { base::threshold, base::ratio, base::attack, base::release, base::character,
                                        base::transient, base::mix,   base::output, base::input };

// The lower row, left to right on the bench plate, as places in mainKnobs; character and
// transient flank the meter above it.
inline constexpr std::array benchRow { 8, 0, 1, 2, 3, 6, 7 };
inline constexpr int characterIndex = 4;
inline constexpr int transientIndex = 5;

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
} // namespace panel
