#include "processor/chain/OutputStage.h"

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/arch/Lanes.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double bypassRampSeconds = 0.012;
constexpr double modeFadeSeconds = 0.035;
constexpr float modeFadeEndDistance = 1e-6f;

// One sample of the general loop below while bypass is 0.
inline float mixSettledSample (float voice, float pulse, float audition, float raw, float f, float a) noexcept
{
    auto y = voice * (1.0f - f) + pulse * f;
    if (a != 0.0f)
        y = y * (1.0f - a) + audition;
    if (! std::isfinite (y))
        y = raw;
    return std::isfinite (y) ? y : 0.0f;
}

// mixSettledSample over one channel, four samples at a time.
void mixSettled (const float* voice, const float* pulse, const float* audition, const float* raw,
                 const float* modeFades, const float* auditionWeights, float* out, int numSamples) noexcept
{
    using L = FourLanes;
    const auto one = L::fill (1.0f);
    const auto zero = L::fill (0.0f);
    const auto infinity = L::fill (std::numeric_limits<float>::infinity());
    // Only a finite value is below infinity in size; NaN compares false.
    const auto finiteOr = [&] (L value, L otherwise)
    { return L::selectGreater (infinity, L::abs (value), value, otherwise); };

    auto i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        const auto f = L::load (modeFades + i);
        const auto a = L::load (auditionWeights + i);
        const auto mixed = L::load (voice + i) * (one - f) + L::load (pulse + i) * f;
        const auto y = L::selectEqual (a, zero, mixed, mixed * (one - a) + L::load (audition + i));
        finiteOr (finiteOr (y, L::load (raw + i)), zero).store (out + i);
    }
    for (; i < numSamples; ++i)
        out[i] = mixSettledSample (voice[i], pulse[i], audition[i], raw[i], modeFades[i], auditionWeights[i]);
}
} // namespace

void OutputStage::prepare (const Spec& spec)
{
    const auto sampleRate = spec.stage.sampleRate;
    modeCoefficient = dsp::onePoleCoefficient (modeFadeSeconds, sampleRate);
    bypassStep = static_cast<float> (1.0 / std::max (bypassRampSeconds * sampleRate, 1.0));

    fade = spec.mode;
    fades.setSize (1, spec.stage.maxBlockSize, false, false, true);
    bypass = spec.bypassed ? 1.0f : 0.0f;
    inputDelay.prepare (spec.latencySamples);
    delayedInput.setSize (LatencyDelay::maxChannels, spec.stage.maxBlockSize, false, false, true);
}

float OutputStage::moveModeFade (float mode, int numSamples) noexcept
{
    auto* modeFades = fades.getWritePointer (0);
    auto fadeBeforeLastSample = fade;

    for (int i = 0; i < numSamples; ++i)
    {
        fadeBeforeLastSample = fade;
        if (fade != mode)
        {
            const auto next = modeCoefficient * fade + (1.0f - modeCoefficient) * mode;

            // In float the one-pole stalls short of 1 (about 86 dB away at 48 kHz) and takes
            // seconds to creep to 0; ending it there lets the bank that is no longer heard go idle.
            fade = next == fade || std::abs (mode - next) < modeFadeEndDistance ? mode : next;
        }
        modeFades[i] = fade;
    }

    return fadeBeforeLastSample;
}

double OutputStage::process (juce::AudioBuffer<float>& host, const Sources& sources, bool bypassed, int numChannels,
                             int numSamples) noexcept
{
    inputDelay.process (host.getArrayOfReadPointers(), delayedInput.getArrayOfWritePointers(), numChannels, numSamples);

    const auto bypassTarget = bypassed ? 1.0f : 0.0f;
    const auto* modeFades = fades.getReadPointer (0);
    const auto* auditionWeights = sources.auditionWeights.getReadPointer (0);
    const auto* const* voice = sources.bankShares[0]->getArrayOfReadPointers();
    const auto* const* pulse = sources.bankShares[1]->getArrayOfReadPointers();
    const auto* const* audition = sources.audition.getArrayOfReadPointers();
    const auto* const* raw = delayedInput.getArrayOfReadPointers();
    auto* const* out = host.getArrayOfWritePointers();
    auto energy = 0.0;

    // Settled out of bypass (the usual case) no sample depends on the one before, so the block is
    // mixed a channel at a time, in lanes, and its energy then summed in the order the general
    // loop below sums it.
    if (bypass == 0.0f && bypassTarget == 0.0f)
    {
        for (int c = 0; c < numChannels; ++c)
            mixSettled (voice[c], pulse[c], audition[c], raw[c], modeFades, auditionWeights, out[c], numSamples);

        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < numChannels; ++c)
                if (const auto o = out[c][i]; dsp::isAudio (o))
                    energy += static_cast<double> (o) * static_cast<double> (o);
        return energy;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto f = modeFades[i];
        const auto a = auditionWeights[i];

        for (int c = 0; c < numChannels; ++c)
        {
            auto y = voice[c][i] * (1.0f - f) + pulse[c][i] * f;

            if (a != 0.0f)
                y = y * (1.0f - a) + audition[c][i];

            const auto r = raw[c][i];
            if (! std::isfinite (y))
                y = r;

            auto o = y;
            if (bypass >= 1.0f)
                o = r;
            else if (bypass > 0.0f)
                o = r * bypass + y * (1.0f - bypass);

            // The delayed input itself may be non-finite; a host never gets such a sample from us.
            if (! std::isfinite (o))
                o = 0.0f;

            out[c][i] = o;
            if (dsp::isAudio (o)) // the dry path carries what the source sent, audio or not
                energy += static_cast<double> (o) * static_cast<double> (o);
        }

        bypass = dsp::clamp01 (bypass + dsp::clamp (bypassTarget - bypass, -bypassStep, bypassStep));
    }

    return energy;
}
