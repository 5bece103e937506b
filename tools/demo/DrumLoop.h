#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace demo
{
struct DrumLoopSettings
{
    double sampleRate = 48000.0;
    double tempo = 96.0; // beats per minute
    int bars = 4;        // of four beats
};

// A stereo rock groove of synthesised kick, snare and hi-hats, the same every time: material
// for the PULSE bank that needs no recording.
juce::AudioBuffer<float> synthesiseDrumLoop (const DrumLoopSettings& settings);

// Sixteen steps per bar; the kick's steps, so that listeners and tests know where it hits.
inline constexpr int kickSteps[] { 0, 6, 8, 11 };
inline constexpr int snareSteps[] { 4, 12 };
inline constexpr int stepsPerBar = 16;

// The loop's peak, about -3 dBFS: loud, with room for the character stage to add level.
inline constexpr float peakLevel = 0.7f;
} // namespace demo
