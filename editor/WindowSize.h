#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The window size the user chose, kept for the user rather than in the plug-in's state, so that
// sessions and state files stay the same whatever screen they are opened on.
namespace windowsize
{
// The sizes the panel's menu offers, in percent of the 840 x 560 layout.
inline constexpr std::array<int, 5> percents { 100, 125, 150, 175, 200 };
inline constexpr int defaultPercent = 100;

// The settings file in the user's configuration folder.
juce::File preferenceFile();

// The size kept in `file`; the default whenever the file is missing, unreadable, written by a
// newer version or holds a size that is not on the menu.
int readPercent (const juce::File& file);

// Keeps `percent` in `file`, creating its folder; false if it could not be written.
bool writePercent (const juce::File& file, int percent);
} // namespace windowsize
