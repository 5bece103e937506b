#pragma once

// Detector and gain state of one bank's compressor; it lives across blocks and is only ever
// brought back to rest by preparation, never by mode changes or bypass.
struct CompressorState
{
    float levelEnvelope = 0.0f;
    float smoothedGain = 1.0f;
    float fastEnvelope = 0.0f;
    float slowEnvelope = 0.0f;
    float reductionDbSmoothed = 0.0f;
    float transientEnvelope = 0.0f;
};
