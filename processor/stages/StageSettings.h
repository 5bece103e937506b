#pragma once

// What each stage takes from its knobs once per block, in the units the stage works in. Plain
// data with no dependency at all: the host's parameters are bound to these in one place
// (processor/host/ParameterBinding.h), and a stage knows nothing of where they came from.

struct CompressorSettings
{
    float thresholdDb;
    float ratio;
    float attackMs;
    float releaseMs;
    float transientAmount; // 0..1
};

struct ResonanceSettings
{
    float amountPercent = 0.0f;
};

// The de-esser's controls, starting where the VOICE bank's parameters start (the binding checks
// that they agree), with the monitoring switches.
struct DeEsserSettings
{
    float amountPercent = 0.0f;
    float sensitivityPercent = 50.0f;
    float focusHz = 6500.0f;
    float sharpnessPercent = 55.0f;
    float attackMs = 2.0f;
    float releaseMs = 65.0f;
    float maxReductionDb = 12.0f;
    bool listen = false;
    bool delta = false;
};
