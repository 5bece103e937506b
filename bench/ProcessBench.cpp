#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>

// Renders 10 s of stereo 48 kHz audio through processBlock per iteration. Reported counters:
// ns_per_sample (per stereo sample frame) and cpu_share, the share of one core that real-time
// playback would take.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int seconds = 10;

enum class Scenario
{
    voiceDefaults,
    voiceCharacter,
    pulseCharacter,
    modeCrossfade,
    voiceStages,
};

void set (TESKDynamicsAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void renderTenSeconds (benchmark::State& state, Scenario scenario)
{
    const auto blockSize = static_cast<int> (state.range (0));
    const auto totalSamples = static_cast<int> (sampleRate) * seconds;

    TESKDynamicsAudioProcessor processor;
    if (scenario == Scenario::voiceCharacter)
        set (processor, "voice_character", 100.0f);
    if (scenario == Scenario::pulseCharacter)
    {
        set (processor, "mode", 1.0f);
        set (processor, "pulse_character", 100.0f);
    }
    if (scenario == Scenario::voiceStages)
    {
        // Resonance suppressor and de-esser at full amount with DELTA on, so the spectral
        // analysis and the audition path run on every sample.
        set (processor, "voice_resonance", 100.0f);
        set (processor, "voice_deess", 100.0f);
        set (processor, "voice_deess_delta", 1.0f);
    }
    processor.prepareToPlay (sampleRate, blockSize);

    // Speech-like material: a few partials under a syllable-rate envelope, plus a little noise.
    juce::AudioBuffer<float> source (2, totalSamples);
    juce::Random random (1);
    for (int i = 0; i < totalSamples; ++i)
    {
        const auto t = i / sampleRate;
        const auto envelope = 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * t);
        const auto tone = std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t)
                          + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 2300.0 * t);
        const auto value = static_cast<float> (0.3 * envelope * tone) + 0.02f * (random.nextFloat() - 0.5f);
        source.setSample (0, i, value);
        source.setSample (1, i, value);
    }

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    auto nextMode = 1.0f;

    for (auto _ : state)
    {
        for (int start = 0; start + blockSize <= totalSamples; start += blockSize)
        {
            // A mode switch every half second keeps a crossfade running most of the time.
            if (scenario == Scenario::modeCrossfade && start % 24000 < blockSize)
            {
                set (processor, "mode", nextMode);
                nextMode = 1.0f - nextMode;
            }
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, source, c, start, blockSize);
            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
    }

    const auto frames = static_cast<double> (totalSamples);
    state.counters["ns_per_sample"] =
        benchmark::Counter (frames * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["cpu_share"] =
        benchmark::Counter (seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK_CAPTURE (renderTenSeconds, voice_defaults, Scenario::voiceDefaults)
    ->Arg (64)
    ->Arg (512)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderTenSeconds, voice_character_100, Scenario::voiceCharacter)
    ->Arg (64)
    ->Arg (512)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderTenSeconds, pulse_character_100, Scenario::pulseCharacter)
    ->Arg (64)
    ->Arg (512)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderTenSeconds, mode_crossfade, Scenario::modeCrossfade)
    ->Arg (64)
    ->Arg (512)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderTenSeconds, voice_resonance_deess_delta, Scenario::voiceStages)
    ->Arg (64)
    ->Arg (512)
    ->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
