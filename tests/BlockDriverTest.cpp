/*
 * Drives the complete processor block by block and checks what comes out: the delayed dry path,
 * the bypass and mode fades, the level and gain-reduction meters, and recovery from bad samples.
 * Starting parameters are set before prepareQuietly, so they are in force from the first sample;
 * bypass and mode are changed later, between blocks, to set off their fades. Where an expected
 * signal has no simple formula, a second processor with the same settings supplies it. Output
 * sample i is compared with input sample i - 6, and mostly bit for bit, so even a rounding
 * difference fails.
 */
#include "ProcessorProbe.h"
#include "TestSignals.h"

using namespace testing_signals;

namespace
{
constexpr double fs = 48000.0;
// In samples. The tests use it as a fixed offset between output and input, so a change in the
// plug-in's delay has to be followed here.
constexpr int latency = 6;

// Every bank at mix 0 with unity gains: the output is the dry path alone.
void makeTransparent (TESKDynamicsAudioProcessor& processor)
{
    for (const auto* id : { "voice_mix", "pulse_mix" })
        setParameter (processor, id, 0.0f);
}

// Starting at index 6 or later keeps i - latency from going negative. A failed ASSERT leaves only
// this helper, so the calling test runs on after the first mismatch.
void expectDelayedCopy (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int from,
                        int channels)
{
    for (int c = 0; c < channels; ++c)
        for (int i = std::max (from, latency); i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - latency)) << "channel " << c << " sample " << i;
}
} // namespace

TEST (BlockDriver, MixZeroIsABitExactDelayOfTheInput)
{
    TESKDynamicsAudioProcessor processor;
    makeTransparent (processor);
    prepareQuietly (processor, fs, 512);

    const auto input = noise (2, 8192, 0.9f);
    const auto output = render (processor, input);

    // The first six outputs have no input sample behind them yet, so the delay must start out
    // filled with exact zeros.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < latency; ++i)
            EXPECT_EQ (output.getSample (c, i), 0.0f);
    expectDelayedCopy (input, output, 0, 2);
}

TEST (BlockDriver, BypassReachesTheDelayedInputWithin12msAndRampsBack)
{
    TESKDynamicsAudioProcessor bypassed;
    TESKDynamicsAudioProcessor reference;
    // Both get the same settings and the same input, and only the first is ever bypassed, so the
    // second shows what the processed signal would have been at any moment.
    for (auto* p : { &bypassed, &reference })
    {
        setParameter (*p, "voice_threshold", -40.0f); // audibly processed, so the blend shows
        prepareQuietly (*p, fs, 256);
    }

    const auto input = drumHits (2, 48000, fs, 4800, 0.8f);
    // Both positions are multiples of the 256-sample block (16 and 94 blocks). The callback sees
    // only block starts and compares them for equality, so a position inside a block would never
    // trigger the switch.
    const int onAt = 4096, offAt = 24064;
    const auto toggleBypass = [&] (int start)
    {
        if (start == onAt)
            setParameter (bypassed, "global_bypass", 1.0f);
        if (start == offAt)
            setParameter (bypassed, "global_bypass", 0.0f);
    };
    const auto output = render (
        bypassed, input, [] { return 256; }, toggleBypass);
    const auto processed = render (reference, input, 256);

    // 576 steps of 1/576 at 48 kHz; one spare step allows for float rounding of the sum.
    const int rampSamples = 576;
    // The first index checked is 4096 + 576 + 1 = 4673. From there the comparison is exact, so the
    // fade has to end at full bypass and not merely come close to it.
    for (int i = onAt + rampSamples + 1; i < offAt; ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - latency)) << i;

    // Switching back is a linear 12 ms blend of the delayed input into the processed signal.
    for (int j = 0; j < rampSamples; j += 48)
    {
        const auto i = offAt + j;
        // Share of the delayed input at step j: 1 at j = 0, 0.5 at j = 288 and 1/12 at j = 528,
        // the last point looked at. The tolerance below covers the rounding that a ramp summed in
        // small steps gathers.
        const auto fade = 1.0f - static_cast<float> (j) / rampSamples;
        const auto expected = input.getSample (0, i - latency) * fade + processed.getSample (0, i) * (1.0f - fade);
        EXPECT_NEAR (output.getSample (0, i), expected, 2e-5f) << j;
    }
    // Exact agreement with the processor that was never bypassed requires the processing to keep
    // following the input during the bypass; a chain that had stood still would come back with
    // stale levels.
    for (int i = offAt + rampSamples + 1; i < output.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (0, i), processed.getSample (0, i)) << i;
}

TEST (BlockDriver, ModeSwitchCrossfadesWith35msTimeConstant)
{
    TESKDynamicsAudioProcessor processor;
    prepareQuietly (processor, fs, 480);
    const ProcessorProbe probe (processor);

    // Loud enough that both banks reduce, by different amounts.
    auto block = constant (2, 480, 0.5f);
    juce::MidiBuffer midi;
    // 200 blocks of 480 samples are two seconds of a constant level, long enough for both
    // compressors to settle. processBlock overwrites its buffer, hence the fresh copy each time.
    for (int n = 0; n < 200; ++n)
    {
        auto copy = block;
        processor.processBlock (copy, midi);
    }
    const auto voiceReduction = probe.compressor (0).gainReductionDb();
    const auto pulseReduction = probe.compressor (1).gainReductionDb();
    // Guards the meter check further down: if both banks reduced by the same amount, any fade
    // value would give the same blend and the check would prove nothing.
    ASSERT_GT (std::abs (voiceReduction - pulseReduction), 1.0f);

    setParameter (processor, "mode", 1.0f);
    auto copy = block;
    processor.processBlock (copy, midi);

    // Per-sample factor of a one-pole with a time constant of 1680 samples. Entry i already
    // includes its own step, hence the power i + 1: about 0.0006 at i = 0 and 1 - exp(-480 / 1680)
    // = 0.249 at i = 479.
    const auto coefficient = std::exp (-1.0 / (0.035 * fs));
    for (int i : { 0, 100, 479 })
        EXPECT_NEAR (probe.modeFadeBuffer().getSample (0, i), 1.0 - std::pow (coefficient, i + 1), 1e-4) << i;

    // The meter blends the banks with the fade as it stood before the block's last step.
    const auto f = probe.modeFadeBuffer().getSample (0, 478);
    EXPECT_NEAR (processor.gainReductionDb.load(),
                 (1.0f - f) * probe.compressor (0).gainReductionDb() + f * probe.compressor (1).gainReductionDb(),
                 1e-5f);

    // 40 ms after the switch the fade follows 1 - exp(-t / 35 ms).
    for (int n = 0; n < 3; ++n)
    {
        copy = block;
        processor.processBlock (copy, midi);
    }
    // Four blocks have passed since the switch, the first one above and three here: 1920 samples,
    // so the fade should stand at 1 - exp(-1920 / 1680), about 0.68.
    EXPECT_NEAR (probe.modeFade(), 1.0 - std::exp (-4.0 * 480 / (0.035 * fs)), 1e-4);
}

TEST (BlockDriver, MonoBufferUsesChannelZeroAndMetersDivideByN)
{
    TESKDynamicsAudioProcessor processor;
    makeTransparent (processor);
    prepareQuietly (processor, fs, 512, 1);

    auto buffer = constant (1, 512, 0.5f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // What is left of the starting zero after 512 one-pole steps, about 0.931. The meter should
    // thus read 10 log10(0.069 x 0.25), about -17.65 dB; dividing by two channels instead of one
    // would read 3 dB lower. The coefficient is rounded to float before the power is taken,
    // because over 512 steps that rounding alone can shift the result by more than the tolerance.
    const auto k = std::pow (static_cast<float> (std::exp (-1.0 / (0.15 * fs))), 512.0f);
    EXPECT_NEAR (processor.inputLevelDb.load(), 10.0f * std::log10 ((1.0f - k) * 0.25f), 1e-4f);
    EXPECT_EQ (buffer.getSample (0, latency), 0.5f);
}

TEST (BlockDriver, ChannelsBeyondTwoAreUntouched)
{
    TESKDynamicsAudioProcessor processor;
    prepareQuietly (processor, fs, 256);

    const auto input = noise (4, 256, 0.5f);
    auto buffer = input;
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // Compared at the same index, without the latency: the extra channels must be neither
    // processed nor delayed.
    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i));
}

TEST (BlockDriver, NonFiniteInputNeverReachesTheOutputAndTheChainRecovers)
{
    TESKDynamicsAudioProcessor poisoned;
    TESKDynamicsAudioProcessor clean;
    for (auto* p : { &poisoned, &clean })
    {
        // A mix of 70 keeps both the dry and the processed path in the output, so a bad value
        // getting through either of them would show.
        setParameter (*p, "voice_character", 60.0f);
        setParameter (*p, "voice_mix", 70.0f);
        prepareQuietly (*p, fs, 128);
    }

    auto input = drumHits (2, 24000, fs, 3000, 0.7f);
    // The reference input has plain zeros where the other one gets its bad values, which sets the
    // expectation that a non-finite sample is treated as silence.
    auto zeroed = input;
    const std::pair<int, float> injections[] = { { 5000, std::numeric_limits<float>::quiet_NaN() },
                                                 { 9001, std::numeric_limits<float>::infinity() },
                                                 { 12002, -std::numeric_limits<float>::infinity() } };
    for (const auto& [index, value] : injections)
    {
        input.setSample (0, index, value);
        zeroed.setSample (0, index, 0.0f);
    }

    const auto output = render (poisoned, input, 128);
    const auto expected = render (clean, zeroed, 128);

    EXPECT_TRUE (allFinite (output));
    // The meters are recursive averages: a NaN that once entered one would stay in it for good,
    // long after the audio had recovered.
    EXPECT_TRUE (std::isfinite (poisoned.inputLevelDb.load()));
    EXPECT_TRUE (std::isfinite (poisoned.gainReductionDb.load()));

    // Apart from the sample that carried the bad value, the output is what zeros would have given.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            // Only channel 0 at the three delayed positions is exempt from the comparison, and
            // even there the value must be finite. Channel 1 has to match throughout, so a bad
            // sample may not disturb its neighbour.
            const auto hit = c == 0 && (i == 5000 + latency || i == 9001 + latency || i == 12002 + latency);
            if (! hit)
            {
                ASSERT_EQ (output.getSample (c, i), expected.getSample (c, i)) << c << " " << i;
            }
        }
}

TEST (BlockDriver, BlockPartitionDoesNotChangeTheSound)
{
    struct Setting
    {
        const char* name;
        std::vector<std::pair<const char*, float>> values;
    };
    // The cases drive different stages. A ratio of 1 takes compression out of the PULSE case and
    // leaves its saturation. The resonance control matters because ResonanceSuppressor splits each
    // call into runs of 32 samples, so one-sample and 512-sample blocks divide its work quite
    // differently.
    const Setting settings[] = {
        { "compressing VOICE",
          { { "voice_threshold", -30.0f }, { "voice_transient", 40.0f }, { "voice_mix", 80.0f } } },
        { "saturating PULSE", { { "mode", 1.0f }, { "pulse_ratio", 1.0f }, { "pulse_character", 80.0f } } },
        { "de-essing VOICE with LISTEN",
          { { "voice_resonance", 70.0f }, { "voice_deess", 100.0f }, { "voice_deess_listen", 1.0f } } },
    };

    // JUCE's half-band filters snap states below 1e-8 to zero at the end of every block, so
    // renders can only agree bit for bit once the filters carry signal: every partition
    // starts from the same warmed-up state.
    const auto warmUp = noise (2, 512, 0.5f, 9);
    const auto input = drumHits (2, 20000, fs, 2500, 0.8f);

    for (const auto& setting : settings)
    {
        std::vector<juce::AudioBuffer<float>> outputs;
        juce::Random random (42);
        // One-sample blocks come first and become outputs[0], which the others are compared with.
        // No size exceeds the 512 samples prepared for, and the fixed seed makes the random
        // partition repeat from run to run.
        const std::vector<std::function<int()>> partitions = { [] { return 1; }, [] { return 7; }, [] { return 64; },
                                                               [] { return 512; },
                                                               [&random] { return 1 + random.nextInt (512); } };

        for (const auto& partition : partitions)
        {
            TESKDynamicsAudioProcessor processor;
            for (const auto& [id, value] : setting.values)
                setParameter (processor, id, value);
            prepareQuietly (processor, fs, 512);
            render (processor, warmUp, 512);
            outputs.push_back (render (processor, input, partition));
        }

        for (size_t n = 1; n < outputs.size(); ++n)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (outputs[n].getSample (c, i), outputs[0].getSample (c, i))
                        << setting.name << " partition " << n << " sample " << i;
    }
}

TEST (BlockDriver, SilenceLetsTheLevelMetersFallWith150msTimeConstant)
{
    TESKDynamicsAudioProcessor processor;
    prepareQuietly (processor, fs, 480);
    render (processor, noise (2, 48000, 0.5f), 480);
    const auto before = processor.inputLevelDb.load();

    // 7200 samples are exactly one time constant. An exponential decay loses the same number of
    // decibels from any starting level, so the reading before the silence need not be known.
    render (processor, constant (2, 7200, 0.0f), 480); // 150 ms
    const auto after = processor.inputLevelDb.load();

    // One time constant of an exponential power decay is 10 log10(e) = 4.34 dB.
    EXPECT_NEAR (before - after, 4.343f, 0.01f);

    // Ten seconds are about 67 time constants, a fall of some 290 dB, so the readings must have
    // stopped at their floor of -100.
    render (processor, constant (2, 480000, 0.0f), 480);
    EXPECT_FLOAT_EQ (processor.inputLevelDb.load(), -100.0f);
    EXPECT_FLOAT_EQ (processor.outputLevelDb.load(), -100.0f);
}

TEST (BlockDriver, EverySupportedSampleRateGivesFiniteOutputAtTheExpectedLevel)
{
    for (const auto sampleRate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto length = static_cast<int> (sampleRate);

        // -30 dBFS sits far below the threshold and its knee, so the level comes through the
        // oversampled path unchanged.
        TESKDynamicsAudioProcessor clean;
        prepareQuietly (clean, sampleRate, 512);
        const auto quiet = sine (2, length, sampleRate, 1000.0, 0.0316f);
        const auto cleanOutput = render (clean, quiet);
        EXPECT_TRUE (allFinite (cleanOutput)) << sampleRate;
        // Measuring only the second half leaves out the start-up. Half a second holds 500 whole
        // cycles of the 1 kHz tone at each rate, so the latency does not affect the level.
        EXPECT_NEAR (rmsDb (cleanOutput, length / 2, length / 2), rmsDb (quiet, length / 2, length / 2), 0.05)
            << sampleRate;

        // Hard drive through the saturation stays finite.
        TESKDynamicsAudioProcessor driven;
        setParameter (driven, "voice_character", 100.0f);
        setParameter (driven, "voice_input", 24.0f);
        prepareQuietly (driven, sampleRate, 512);
        const auto drivenOutput = render (driven, drumHits (2, length, sampleRate, length / 8, 1.0f));
        EXPECT_TRUE (allFinite (drivenOutput)) << sampleRate;
        // Silence would pass the finite check too, so the output must also carry a real level.
        EXPECT_GT (rmsDb (drivenOutput, 0, length), -30.0) << sampleRate;
    }
}

// Hosts bypass through their own switch too (the VST3 wrapper's bypass, LV2's enabled port),
// which calls processBlockBypassed: it must sound exactly like the Bypass parameter, delayed by
// the reported latency and crossfaded, and leave the parameter itself alone.
TEST (BlockDriver, HostBypassSoundsExactlyLikeTheBypassParameter)
{
    TESKDynamicsAudioProcessor byHost;
    TESKDynamicsAudioProcessor byParameter;
    for (auto* p : { &byHost, &byParameter })
    {
        setParameter (*p, "voice_threshold", -40.0f);
        prepareQuietly (*p, fs, 256);
    }

    const auto input = drumHits (2, 48000, fs, 4800, 0.8f);
    const int onAt = 4096, offAt = 24064;
    const auto bypassedAt = [&] (int start) { return start >= onAt && start < offAt; };

    // The gain-reduction reading after each block: the needle rests while the output is bypassed.
    std::vector<float> parameterReadings, hostReadings;
    const auto viaParameter = render (
        byParameter, input, [] { return 256; },
        [&] (int start)
        {
            // The callback runs before its block, so the reading taken here belongs to the block
            // before. The first call has none to collect, and the last block's reading is added
            // after the render.
            if (start > 0)
                parameterReadings.push_back (byParameter.gainReductionDb.load());
            setParameter (byParameter, "global_bypass", bypassedAt (start) ? 1.0f : 0.0f);
        });
    parameterReadings.push_back (byParameter.gainReductionDb.load());

    auto viaHost = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < viaHost.getNumSamples(); start += 256)
    {
        // A view into viaHost, so the blocks are processed in place. 48000 samples are 187 full
        // blocks and a last one of 128, which the minimum takes care of.
        juce::AudioBuffer<float> block (viaHost.getArrayOfWritePointers(), 2, start,
                                        std::min (256, viaHost.getNumSamples() - start));
        if (bypassedAt (start))
            byHost.processBlockBypassed (block, midi);
        else
            byHost.processBlock (block, midi);
        hostReadings.push_back (byHost.gainReductionDb.load());
    }

    ASSERT_EQ (hostReadings.size(), parameterReadings.size());
    for (size_t block = 0; block < hostReadings.size(); ++block)
    {
        EXPECT_EQ (hostReadings[block], parameterReadings[block]) << "block " << block;
        // Zero is expected from the first bypassed block on, although the 576-sample crossfade is
        // still running through that block and the next two: the reading drops at once and does
        // not follow the fade.
        if (bypassedAt (static_cast<int> (block) * 256))
        {
            EXPECT_EQ (hostReadings[block], 0.0f) << "block " << block;
        }
    }
    // Makes sure the matching readings are not simply all zero: in the 16 blocks before the bypass
    // the reduction must exceed 3 dB at least once.
    EXPECT_GT (*std::max_element (hostReadings.begin(), hostReadings.begin() + onAt / 256), 3.0f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < viaHost.getNumSamples(); ++i)
            ASSERT_EQ (viaHost.getSample (c, i), viaParameter.getSample (c, i)) << "channel " << c << " sample " << i;
    // A host that bypasses in its own way must not find the plug-in's Bypass control switched on
    // afterwards.
    EXPECT_EQ (byHost.parameters.getRawParameterValue ("global_bypass")->load(), 0.0f);
}
