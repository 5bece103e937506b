/*
 * Builds the groove on a grid of sixteenth notes and mixes each voice into one stereo buffer. The
 * voices are functions of the seconds since their hit, which addHit() samples and adds, so
 * overlapping hits sum and the level is set once at the end. Snare and hats draw from one seeded
 * noise generator in step order, so swapping them changes the sound.
 */
#include "tools/demo/DrumLoop.h"

#include <cmath>

namespace demo
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

struct Hit
{
    double start; // seconds
    float velocity;
};

// Adds one voice, rendered sample by sample from the time since its hit, into both channels.
template <typename Voice>
void addHit (juce::AudioBuffer<float>& out, double sampleRate, const Hit& hit, double length, float left, float right,
             Voice&& voice)
{
    const auto first = static_cast<int> (std::round (hit.start * sampleRate));
    // A hit near the end is cut at the buffer's last sample; a start past the end gives a negative
    // count and adds nothing.
    const auto count = std::min (static_cast<int> (length * sampleRate), out.getNumSamples() - first);
    for (int i = 0; i < count; ++i)
    {
        const float value = hit.velocity * voice (i / sampleRate);
        out.addSample (0, first + i, left * value);
        out.addSample (1, first + i, right * value);
    }
}

// A pitch that falls from 120 Hz to 45 Hz gives the kick its thump, a short click its attack.
float kick (double t)
{
    // The integral of 45 + 75 * exp (-t / 0.03) Hz, since a falling pitch needs its phase summed
    // over time.
    const auto phase = twoPi * (45.0 * t + (120.0 - 45.0) * 0.03 * (1.0 - std::exp (-t / 0.03)));
    return static_cast<float> (std::sin (phase) * std::exp (-t / 0.22) + 0.3 * std::exp (-t / 0.002));
}

// Noise through a one-pole high-pass stands in for cymbals and snare wires.
class BrightNoise
{
public:
    explicit BrightNoise (juce::int64 seed) : random (seed) {}

    float next (float brightness)
    {
        const auto white = random.nextFloat() * 2.0f - 1.0f;
        // At a brightness of 0.95 a constant input keeps 0.05 of its level. The halving below
        // holds the result within 1 for a brightness up to 1.
        const auto high = white - previous * brightness;
        previous = white;
        return high * 0.5f;
    }

private:
    juce::Random random;
    float previous = 0.0f;
};
} // namespace

juce::AudioBuffer<float> synthesiseDrumLoop (const DrumLoopSettings& settings)
{
    const auto rate = settings.sampleRate;
    // At 96 BPM a step lasts 60 / 96 / 4 = 0.15625 s, 7500 samples at 48 kHz.
    const auto stepSeconds = 60.0 / settings.tempo / 4.0;
    const auto totalSteps = settings.bars * stepsPerBar;
    juce::AudioBuffer<float> out (2, static_cast<int> (std::round (totalSteps * stepSeconds * rate)));
    out.clear();

    BrightNoise noise (11);
    juce::Random humanise (5);

    for (int step = 0; step < totalSteps; ++step)
    {
        const auto inBar = step % stepsPerBar;
        const auto start = step * stepSeconds;
        const auto accent = inBar % 4 == 0 ? 1.0f : 0.8f;

        for (const auto kickStep : kickSteps)
            if (inBar == kickStep)
                addHit (out, rate, { start, accent }, 0.6, 1.0f, 1.0f, kick);

        for (const auto snareStep : snareSteps)
            if (inBar == snareStep)
                addHit (out, rate, { start, 0.9f }, 0.35, 1.0f, 0.75f,
                        [&] (double t)
                        {
                            const auto body = 0.6 * std::sin (twoPi * 190.0 * t) * std::exp (-t / 0.06);
                            const auto wires = static_cast<double> (noise.next (0.6f)) * std::exp (-t / 0.11);
                            return static_cast<float> (body + wires);
                        });

        // Eighth-note hats, the last one of each bar open.
        if (inBar % 2 == 0)
        {
            const auto open = inBar == 14;
            const auto decay = open ? 0.18 : 0.025;
            const auto velocity = (inBar % 4 == 0 ? 0.5f : 0.35f) + 0.1f * humanise.nextFloat();
            addHit (out, rate, { start, velocity }, open ? 0.5 : 0.12, 0.7f, 1.0f,
                    [&] (double t)
                    { return static_cast<float> (static_cast<double> (noise.next (0.95f)) * std::exp (-t / decay)); });
        }
    }

    // Both channels share the louder one's factor, which keeps the stereo balance; silence is
    // skipped to avoid dividing by zero.
    const auto peak =
        std::max (out.getMagnitude (0, 0, out.getNumSamples()), out.getMagnitude (1, 0, out.getNumSamples()));
    if (peak > 0.0f)
        out.applyGain (peakLevel / peak);
    return out;
}
} // namespace demo
