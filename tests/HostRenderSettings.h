#pragma once

#include <utility>
#include <vector>

// The settings, block size and rate at which the in-process processor and the hosted bundles
// render the same recording; the host test expects the outputs to match bit for bit.
namespace host_render
{
inline constexpr double sampleRate = 48000.0;
inline constexpr int blockSize = 512;
inline constexpr int channels = 2;

// Moved from their defaults so that every stage of the VOICE chain works on the recording.
inline const std::vector<std::pair<const char*, float>>& settings()
{
    static const std::vector<std::pair<const char*, float>> values {
        { "voice_threshold", -32.0f }, { "voice_ratio", 5.0f },  { "voice_character", 45.0f },
        { "voice_resonance", 60.0f },  { "voice_deess", 70.0f }, { "voice_transient", 20.0f },
        { "voice_mix", 85.0f },        { "voice_output", 3.0f },
    };
    return values;
}
} // namespace host_render
