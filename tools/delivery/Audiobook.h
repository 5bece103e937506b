#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace render
{
// The quietest stretch of a file: the RMS of each 500 ms window, one after another, the lowest of
// them, over all channels together. It is what audiobook distributors' checkers call the noise
// floor: the room between the words.
class QuietestWindow
{
public:
    QuietestWindow (double sampleRate, int numChannels, double windowSeconds = 0.5);

    void add (const juce::AudioBuffer<float>& buffer, int start, int numSamples);

    // In dBFS; the whole file's RMS when it is shorter than one window, minus infinity for
    // digital silence.
    double quietestDb() const;

private:
    juce::int64 windowLength;
    int channels;
    double sum = 0.0;
    juce::int64 filled = 0;
    double quietest = -1.0; // the lowest mean square of a whole window so far; < 0 before the first
};

// An audiobook distributor's requirements for a chapter file.
namespace audiobook
{
inline constexpr double targetRmsDb = -20.0;
inline constexpr double lowestRmsDb = -23.0;
inline constexpr double highestRmsDb = -18.0;
// Peaks at or below -3 dBFS; held as a true peak, to stay there after the codec.
inline constexpr double peakCeilingDb = -3.0;
inline constexpr double highestNoiseFloorDb = -60.0;
inline constexpr int mp3Kbps = 192;
inline constexpr double mp3SampleRate = 44100.0;

struct Figures
{
    double rmsDb = 0.0;
    double truePeakDb = 0.0;
    double noiseFloorDb = 0.0;
    bool isMp3 = false;
    int bitrateKbps = 0;
    double sampleRate = 0.0;
};

struct Check
{
    Figures figures;
    bool rmsMet = false;
    bool peakMet = false;
    bool noiseFloorMet = false;
    bool formatMet = false;

    bool compliant() const { return rmsMet && peakMet && noiseFloorMet && formatMet; }
};

Check check (const Figures& figures);
// One line per requirement, for the summary, each saying whether it is met.
juce::String describe (const Check& check);
} // namespace audiobook
} // namespace render
