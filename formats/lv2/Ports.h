#pragma once

#include <cstdint>

// The ports of both LV2 plug-ins, by index. Hosts keep sessions by port symbol, but the audio
// binary, its UI and the Turtle all reach a port by its index, so an index never changes meaning.
// The controls come first and are the same in both plug-ins; the audio ports follow, one pair per
// channel.
//
//   0-29  input   the parameters in host order: the VOICE bank's in the table's order, then the
//                 PULSE bank's, then global_bypass and mode (ParameterTable.h); symbol = id
//   30    input   enabled: the host's bypass (lv2:enabled), through the plug-in's own crossfade
//   31    output  latency in samples (lv2:reportsLatency)
//   32    output  gain reduction, dB (what the needle shows)
//   33    output  input level, dB
//   34    output  output level, dB
//   35-   audio   inputs, then outputs: stereo 35 in L, 36 in R, 37 out L, 38 out R;
//                 mono 35 in, 36 out
namespace lv2ports
{
inline constexpr const char* stereoUri = "https://tesk-dynamics.audio/plugins/dynamics";
inline constexpr const char* monoUri = "https://tesk-dynamics.audio/plugins/dynamics-mono";
// One editor serves both plug-ins; it learns which from the ports it is told about.
inline constexpr const char* uiUri = "https://tesk-dynamics.audio/plugins/dynamics:UI";

inline constexpr uint32_t firstParameter = 0;
inline constexpr uint32_t numParameters = 30;
inline constexpr uint32_t enabled = firstParameter + numParameters;
inline constexpr uint32_t latency = enabled + 1;
inline constexpr uint32_t gainReduction = latency + 1;
inline constexpr uint32_t inputLevel = gainReduction + 1;
inline constexpr uint32_t outputLevel = inputLevel + 1;
inline constexpr uint32_t firstAudio = outputLevel + 1;

inline constexpr uint32_t latencySamples = 6;

constexpr uint32_t audioIn (uint32_t channel)
{
    return firstAudio + channel;
}

constexpr uint32_t audioOut (uint32_t channel, uint32_t numChannels)
{
    return firstAudio + numChannels + channel;
}

constexpr uint32_t numPorts (uint32_t numChannels)
{
    return firstAudio + 2 * numChannels;
}

static_assert (audioOut (1, 2) + 1 == numPorts (2));
static_assert (audioOut (0, 1) + 1 == numPorts (1));
} // namespace lv2ports
