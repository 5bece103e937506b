/*
 * Measures the CPU cost of the plug-in and of its oversampler with Google Benchmark. Each scenario
 * becomes a Renderer, a closure that owns its prepared DSP objects and works through one block per
 * call. renderSource feeds such a closure the shared test signal and returns the CPU seconds used;
 * renderTenSeconds does this for the scenario and then the floor in each iteration, adds up both
 * times and turns them into counters. State inside a closure, such as filter memory, carries on
 * from one iteration to the next.
 */
#include "processor/dsp/Oversampler.h"
#include "processor/host/PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <ctime>
#include <functional>

// Renders 10 s of stereo 48 kHz audio per iteration, once through the scenario and once through
// the floor: the framework's two 8x polyphase IIR oversamplers (one per bank, as the plug-in
// once ran them) doing nothing but their round trips. Both are timed in thread CPU time within
// the same iteration, so machine load hits them alike and their ratio is the figure to compare.
// Counters: ns_per_sample (per stereo sample frame), cpu_share (of one core in real time), and
// ratio_to_floor.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int seconds = 10;
constexpr int totalSamples = static_cast<int> (sampleRate) * seconds;

enum class Scenario
{
    floor,
    oversamplerAlone,
    voiceDefaults,
    voiceCharacter,
    pulseCharacter,
    fullVoiceChain,
    modeCrossfade,
    voiceStages,
};

double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
}

void set (TESKDynamicsAudioProcessor& processor, const char* id, float value)
{
    // value is in the parameter's own units, such as 100 for a full amount, and is normalised
    // because setValueNotifyingHost expects 0 to 1. The id must exist in the tree, as the pointer
    // is used directly.
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Speech-like material: a few partials under a syllable-rate envelope, plus a little noise.
const juce::AudioBuffer<float>& source()
{
    // Built once, on the first call, and shared afterwards. The fixed seed repeats the same noise
    // on each run, so two runs process identical input.
    static const auto buffer = []
    {
        juce::AudioBuffer<float> audio (2, totalSamples);
        juce::Random random (1);
        for (int i = 0; i < totalSamples; ++i)
        {
            const auto t = i / sampleRate;
            const auto envelope = 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * t);
            const auto tone = std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t)
                              + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 2300.0 * t);
            // The envelope moves between 0 and 1 and the tone stays within 1.5, so the tonal part
            // is at most 0.45; the noise adds up to 0.01 either way and remains when the envelope
            // closes.
            const auto value = static_cast<float> (0.3 * envelope * tone) + 0.02f * (random.nextFloat() - 0.5f);
            audio.setSample (0, i, value);
            audio.setSample (1, i, value);
        }
        return audio;
    }();
    return buffer;
}

// Something that renders the whole source block by block.
using Renderer = std::function<void (juce::AudioBuffer<float>& block, int start)>;

Renderer makeFloor (int blockSize)
{
    using Oversampling = juce::dsp::Oversampling<float>;
    // A std::function must be copyable and the array holds unique_ptrs, so the closure captures it
    // through a shared_ptr. Copies of the Renderer therefore share one set of filters.
    auto banks = std::make_shared<std::array<std::unique_ptr<Oversampling>, 2>>();
    for (auto& bank : *banks)
    {
        bank = std::make_unique<Oversampling> (2, 3, Oversampling::filterHalfBandPolyphaseIIR, true, true);
        bank->initProcessing (static_cast<size_t> (blockSize));
    }
    auto copy = std::make_shared<juce::AudioBuffer<float>> (2, blockSize);
    return [banks, copy] (juce::AudioBuffer<float>& block, int)
    {
        const juce::ScopedNoDenormals noDenormals;
        for (auto& bank : *banks)
        {
            // Each bank starts from the untouched input: processSamplesDown writes its result into
            // copy, so without a fresh copy the second bank would filter the first one's output.
            copy->makeCopyOf (block, true);
            juce::dsp::AudioBlock<float> audio (*copy);
            bank->processSamplesUp (audio);
            bank->processSamplesDown (audio);
        }
    };
}

Renderer makeOversamplerAlone (int blockSize)
{
    auto oversampler = std::make_shared<Oversampler>();
    oversampler->prepare (blockSize);
    auto lanes = std::make_shared<juce::AudioBuffer<float>> (4, blockSize);
    return [oversampler, lanes] (juce::AudioBuffer<float>& block, int)
    {
        const juce::ScopedNoDenormals noDenormals;
        const auto n = block.getNumSamples();
        for (int lane = 0; lane < 4; ++lane)
            lanes->copyFrom (lane, 0, block, lane % 2, 0, n);
        oversampler->processUp ({ lanes->getReadPointer (0), lanes->getReadPointer (1), lanes->getReadPointer (2),
                                  lanes->getReadPointer (3) },
                                n);
        oversampler->processDown ({ lanes->getWritePointer (0), lanes->getWritePointer (1), lanes->getWritePointer (2),
                                    lanes->getWritePointer (3) },
                                  n);
    };
}

Renderer makeProcessor (Scenario scenario, int blockSize)
{
    auto processor = std::make_shared<TESKDynamicsAudioProcessor>();
    auto& p = *processor;
    if (scenario == Scenario::voiceCharacter || scenario == Scenario::fullVoiceChain)
        set (p, "voice_character", 100.0f);
    if (scenario == Scenario::pulseCharacter)
    {
        set (p, "mode", 1.0f);
        set (p, "pulse_character", 100.0f);
    }
    if (scenario == Scenario::fullVoiceChain)
    {
        set (p, "voice_resonance", 100.0f);
        set (p, "voice_deess", 100.0f);
    }
    if (scenario == Scenario::voiceStages)
    {
        // Resonance suppressor and de-esser at full amount with DELTA on, so the spectral
        // analysis and the audition path run on every sample.
        set (p, "voice_resonance", 100.0f);
        set (p, "voice_deess", 100.0f);
        set (p, "voice_deess_delta", 1.0f);
    }
    // Comes after the parameter changes, so the processor is prepared with the scenario's
    // settings. voiceDefaults and modeCrossfade match none of the tests above and are prepared
    // with the values the constructor left.
    p.prepareToPlay (sampleRate, blockSize);

    auto nextMode = std::make_shared<float> (1.0f);
    return [processor, scenario, nextMode, blockSize] (juce::AudioBuffer<float>& block, int start)
    {
        // A mode switch every half second keeps a crossfade running most of the time.
        if (scenario == Scenario::modeCrossfade && start % 24000 < blockSize)
        {
            // The test passes for one block at or after each multiple of 24000: with 512-frame
            // blocks, 24064 leaves 64 and switches, 24576 leaves 576 and does not. That makes 20
            // switches per pass, an even number, so nextMode is back at 1 for the next pass.
            set (*processor, "mode", *nextMode);
            *nextMode = 1.0f - *nextMode;
        }
        juce::MidiBuffer midi;
        processor->processBlock (block, midi);
    };
}

Renderer makeRenderer (Scenario scenario, int blockSize)
{
    switch (scenario)
    {
        case Scenario::floor:
            return makeFloor (blockSize);
        case Scenario::oversamplerAlone:
            return makeOversamplerAlone (blockSize);
        default:
            return makeProcessor (scenario, blockSize);
    }
}

double renderSource (const Renderer& render, juce::AudioBuffer<float>& block)
{
    const auto blockSize = block.getNumSamples();
    const auto started = threadSeconds();
    // Only whole blocks are rendered: 64 fits 7500 times, 512 fits 937 times and leaves the last
    // 256 frames out.
    for (int start = 0; start + blockSize <= totalSamples; start += blockSize)
    {
        // The block is refilled each time because a renderer may overwrite it. The copy is timed
        // too, at the same cost for scenario and floor.
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source(), c, start, blockSize);
        render (block, start);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    return threadSeconds() - started;
}

void renderTenSeconds (benchmark::State& state, Scenario scenario)
{
    const auto blockSize = static_cast<int> (state.range (0));
    const auto render = makeRenderer (scenario, blockSize);
    const auto floor = makeFloor (blockSize);
    juce::AudioBuffer<float> block (2, blockSize);

    auto scenarioSeconds = 0.0;
    auto floorSeconds = 0.0;
    for (auto _ : state)
    {
        const auto elapsed = renderSource (render, block);
        state.SetIterationTime (elapsed);
        scenarioSeconds += elapsed;
        floorSeconds += renderSource (floor, block);
    }

    const auto iterations = static_cast<double> (state.iterations());
    // For example, 0.48 s for one iteration of 480000 frames gives 1000 ns per frame, and 4.8 % of
    // a core over 10 s of audio.
    state.counters["ns_per_sample"] = 1e9 * scenarioSeconds / (iterations * totalSamples);
    state.counters["cpu_share_pct"] = 100.0 * scenarioSeconds / (iterations * seconds);
    state.counters["ratio_to_floor"] = scenarioSeconds / floorSeconds;
}
} // namespace

// Registers a scenario at block sizes 64 and 512, which arrive as state.range (0). UseManualTime
// makes the reported time the one given to SetIterationTime, so the floor's share of an iteration
// stays out of it.
#define TESK_SCENARIO(name, scenario)                                                                                  \
    BENCHMARK_CAPTURE (renderTenSeconds, name, scenario)                                                               \
        ->Arg (64)                                                                                                     \
        ->Arg (512)                                                                                                    \
        ->UseManualTime()                                                                                              \
        ->Unit (benchmark::kMillisecond)

TESK_SCENARIO (floor_two_framework_oversamplers, Scenario::floor);
TESK_SCENARIO (oversampler_four_lanes, Scenario::oversamplerAlone);
TESK_SCENARIO (voice_defaults, Scenario::voiceDefaults);
TESK_SCENARIO (voice_character_100, Scenario::voiceCharacter);
TESK_SCENARIO (pulse_character_100, Scenario::pulseCharacter);
TESK_SCENARIO (full_voice_chain, Scenario::fullVoiceChain);
TESK_SCENARIO (mode_crossfade, Scenario::modeCrossfade);
TESK_SCENARIO (voice_resonance_deess_delta, Scenario::voiceStages);

int main (int argc, char** argv)
{
    // Lives until main returns, so the processors are created and destroyed while JUCE is
    // initialised.
    const juce::ScopedJuceInitialiser_GUI juce;
    // The processor's latency lines on every preparation would bury the table.
    std::freopen ("/dev/null", "w", stderr);
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
