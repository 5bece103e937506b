#pragma once

#include <utility>
#include <vector>

// States saved by version 0.15.6, kept under tests/fixtures/ so that every later version is held
// to restoring them. Each names the real values it was saved with where they differ from the
// defaults; every other parameter was saved at its default.
namespace state_fixtures
{
struct Fixture
{
    const char* fileName;
    std::vector<std::pair<const char*, float>> changedValues;
};

// Every parameter's default in version 0.15.6. A later version may choose other defaults, but a
// state saved by this one still carries these values and must restore them.
inline const std::vector<std::pair<const char*, float>>& savedDefaults()
{
    static const std::vector<std::pair<const char*, float>> defaults {
        { "voice_input", 0.0f },
        { "voice_threshold", -18.0f },
        { "voice_ratio", 3.0f },
        { "voice_attack", 15.0f },
        { "voice_release", 180.0f },
        { "voice_character", 0.0f },
        { "voice_resonance", 0.0f },
        { "voice_deess", 0.0f },
        { "voice_deess_sensitivity", 50.0f },
        { "voice_deess_focus", 6500.0f },
        { "voice_deess_sharpness", 55.0f },
        { "voice_deess_attack", 2.0f },
        { "voice_deess_release", 65.0f },
        { "voice_deess_max", 12.0f },
        { "voice_deess_listen", 0.0f },
        { "voice_deess_delta", 0.0f },
        { "voice_transient", -100.0f },
        { "voice_mix", 100.0f },
        { "voice_output", 0.0f },
        { "pulse_input", 0.0f },
        { "pulse_threshold", -14.0f },
        { "pulse_ratio", 6.0f },
        { "pulse_attack", 8.0f },
        { "pulse_release", 110.0f },
        { "pulse_character", 0.0f },
        { "pulse_transient", -100.0f },
        { "pulse_mix", 100.0f },
        { "pulse_output", 0.0f },
        { "global_bypass", 0.0f },
        { "mode", 0.0f },
    };
    return defaults;
}

inline const std::vector<Fixture>& all()
{
    static const std::vector<Fixture> fixtures {
        { "defaults-0.15.6.state", {} },
        { "everything-changed-0.15.6.state",
          {
              { "voice_input", 6.5f },
              { "voice_threshold", -31.5f },
              { "voice_ratio", 7.5f },
              { "voice_attack", 42.5f },
              { "voice_release", 730.0f },
              { "voice_character", 63.0f },
              { "voice_resonance", 48.0f },
              { "voice_deess", 71.0f },
              { "voice_deess_sensitivity", 23.0f },
              { "voice_deess_focus", 4210.0f },
              { "voice_deess_sharpness", 88.0f },
              { "voice_deess_attack", 7.5f },
              { "voice_deess_release", 140.0f },
              { "voice_deess_max", 4.5f },
              { "voice_deess_listen", 1.0f },
              { "voice_deess_delta", 1.0f },
              { "voice_transient", 35.0f },
              { "voice_mix", 64.0f },
              { "voice_output", -3.5f },
              { "pulse_input", -9.5f },
              { "pulse_threshold", -44.5f },
              { "pulse_ratio", 12.5f },
              { "pulse_attack", 0.5f },
              { "pulse_release", 1650.0f },
              { "pulse_character", 27.0f },
              { "pulse_transient", -40.0f },
              { "pulse_mix", 18.0f },
              { "pulse_output", 11.5f },
              { "global_bypass", 1.0f },
              { "mode", 1.0f },
          } },
        { "pulse-bypassed-0.15.6.state",
          {
              { "mode", 1.0f },
              { "global_bypass", 1.0f },
              { "pulse_threshold", -22.0f },
              { "pulse_ratio", 4.5f },
              { "pulse_character", 55.0f },
          } },
    };
    return fixtures;
}
} // namespace state_fixtures
