#pragma once

#include "processor/stages/StageSettings.h"

#include <array>

// Everything the signal chain follows for one block, read once at its start: a host may move a
// knob while the block is under way, and every step of one block must act on the same reading.
// Plain data; processor/host/ParameterBinding.h makes it from the 30 parameter values.

// One bank's knobs, VOICE or PULSE.
struct BankSettings
{
    CompressorSettings compressor;
    float inputDb = 0.0f;
    float outputDb = 0.0f;
    float mix = 1.0f;       // 0..1
    float character = 0.0f; // 0..1
};

// The VOICE bank's stages after its character stage; the de-esser's settings carry LISTEN and
// DELTA.
struct VoiceTailSettings
{
    ResonanceSettings resonance;
    DeEsserSettings deEsser;
};

struct ChainSettings
{
    static constexpr int numBanks = 2;
    static constexpr int voiceBank = 0;
    static constexpr int pulseBank = 1;

    std::array<BankSettings, numBanks> banks;
    VoiceTailSettings voice;
    float mode = 0.0f;     // 0 is VOICE, 1 PULSE; the crossfade between them follows it
    bool bypassed = false; // by the Bypass parameter or through the host's own bypass
};
