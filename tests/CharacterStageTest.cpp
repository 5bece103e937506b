#include "ChainProbe.h"
#include "CoreRig.h"

#include <juce_dsp/juce_dsp.h>

using namespace testing_signals;

namespace
{
constexpr double fs = 48000.0;
}

TEST (CharacterStage, AtZeroTheSignalOnlyPassesTheOversampler)
{
    // Ratio 1 keeps the compressor out of it; then the output is the input through the
    // oversampler's up- and down-sampling alone.
    CoreRig rig;
    setParameter (rig, "voice_ratio", 1.0f);
    prepareQuietly (rig, fs, 512);

    juce::dsp::Oversampling<float> oversampler (2, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true,
                                                true);
    oversampler.initProcessing (512);
    oversampler.reset();

    const auto input = noise (2, 16384, 0.5f);
    const auto output = render (rig, input);

    auto expected = input;
    for (int start = 0; start < expected.getNumSamples(); start += 512)
    {
        auto block = juce::dsp::AudioBlock<float> (expected).getSubBlock (static_cast<size_t> (start), 512);
        oversampler.processSamplesUp (block);
        oversampler.processSamplesDown (block);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), expected.getSample (c, i)) << c << " " << i;
    EXPECT_EQ (ChainProbe (rig).characterStage (0).state().compGain, 1.0f);
}

TEST (CharacterStage, AmountRampsLinearlyOver20ms)
{
    CoreRig rig;
    prepareQuietly (rig, fs, 1200);
    const ChainProbe probe (rig);

    setParameter (rig, "voice_character", 100.0f);
    auto block = sine (2, 1200, fs, 220.0, 0.3f);
    rig.process (block);

    // 7680 oversampled steps; base sample i holds the value after oversampled step 8i + 7.
    // The tolerance covers the float sum of 7680 equal steps.
    const auto& amounts = probe.characterAmounts (0);
    for (int i : { 0, 100, 479, 700, 958 })
        EXPECT_NEAR (amounts.getSample (0, i), (8.0f * static_cast<float> (i) + 8.0f) / 7680.0f, 3e-4f) << i;
    for (int i = 959; i < 1200; ++i)
        ASSERT_EQ (amounts.getSample (0, i), 1.0f) << i;
}

TEST (CharacterStage, CompensationTakesBackSixtyPercentOfTheRise)
{
    const struct
    {
        const char* name;
        float amplitude;
    } cases[] = { { "loud", 0.7f }, { "quiet", 0.03f } };

    for (const auto& c : cases)
    {
        CoreRig rig;
        setParameter (rig, "voice_ratio", 1.0f);
        setParameter (rig, "voice_character", 100.0f);
        prepareQuietly (rig, fs, 512);
        render (rig, sine (2, 3 * 48000, fs, 100.0, c.amplitude));

        const auto stage = ChainProbe (rig).characterStage (0).state();
        const auto riseDb = 10.0f * std::log10 ((stage.compPowerPost + 1e-10f) / (stage.compPowerPre + 1e-10f));
        const auto compensationDb = 20.0f * std::log10 (stage.compGain);

        EXPECT_GT (riseDb, 0.5f) << c.name;
        EXPECT_NEAR (compensationDb, -0.6f * std::min (riseDb, 18.0f), 0.02f) << c.name;
        EXPECT_GE (compensationDb, -10.8f) << c.name;
    }
}

TEST (CharacterStage, MonoOutputDoesNotDependOnStaleChannelOneData)
{
    // Two processors run the same stereo block, then the same mono signal; in one of them the
    // wet buffers' channel 1, which a mono host never writes, holds loud garbage in between.
    std::array<juce::AudioBuffer<float>, 2> outputs, wetChannelOne;
    for (size_t n = 0; n < 2; ++n)
    {
        CoreRig rig;
        setParameter (rig, "voice_character", 70.0f);
        prepareQuietly (rig, fs, 512);
        const ChainProbe probe (rig);

        auto stereo = sine (2, 512, fs, 300.0, 0.5f);
        rig.process (stereo);

        if (n == 1)
            for (int bank = 0; bank < 2; ++bank)
                rig.blockDriver().chain().bank (bank).wet().copyFrom (1, 0, noise (1, 512, 1.0f), 0, 0, 512);

        outputs[n] = sine (1, 2048, fs, 300.0, 0.5f);
        for (int start = 0; start < 2048; start += 512)
        {
            juce::AudioBuffer<float> block (outputs[n].getArrayOfWritePointers(), 1, start, 512);
            rig.process (block);
        }
        wetChannelOne[n] = juce::AudioBuffer<float> (1, 512);
        wetChannelOne[n].copyFrom (0, 0, probe.wetBuffer (0), 1, 0, 512);
    }

    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (outputs[0].getSample (0, i), outputs[1].getSample (0, i)) << i;
    // Nothing of the garbage went through the oversampler's second channel either.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (wetChannelOne[0].getSample (0, i), wetChannelOne[1].getSample (0, i)) << i;
}

TEST (CharacterStage, ModeRoundTripResetsWarmthButKeepsCompensation)
{
    CoreRig rig;
    setParameter (rig, "voice_character", 100.0f);
    prepareQuietly (rig, fs, 512);
    const ChainProbe probe (rig);
    const auto tone = sine (2, 512, fs, 100.0, 0.7f);

    render (rig, sine (2, 48000, fs, 100.0, 0.7f));

    // Switch to PULSE and keep the tone going until the VOICE chain has gone idle.
    setParameter (rig, "mode", 1.0f);
    for (int n = 0; n < 200 && probe.bankActive (0); ++n)
        render (rig, tone);
    ASSERT_FALSE (probe.bankActive (0));
    const auto warmthWhenIdle = probe.characterStage (0).state().warmthLowpass[0];
    const auto compGainWhenIdle = probe.characterStage (0).state().compGain;
    ASSERT_GT (std::abs (warmthWhenIdle), 0.01f);
    ASSERT_LT (compGainWhenIdle, 0.99f);

    // While idle the VOICE states stand still; silence meanwhile empties its oversampler.
    render (rig, constant (2, 48000, 0.0f));
    EXPECT_EQ (probe.characterStage (0).state().warmthLowpass[0], warmthWhenIdle);
    EXPECT_EQ (probe.characterStage (0).state().compGain, compGainWhenIdle);

    // Back to VOICE with silence: a carried-over warmth state would still hold most of its
    // old value after one sample; a reset one holds next to nothing. The compensation carries on.
    setParameter (rig, "mode", 0.0f);
    auto oneSample = constant (2, 1, 0.0f);
    rig.process (oneSample);

    EXPECT_TRUE (probe.bankActive (0));
    EXPECT_LT (std::abs (probe.characterStage (0).state().warmthLowpass[0]), 1e-4f);
    EXPECT_NEAR (probe.characterStage (0).state().compGain, compGainWhenIdle, 1e-3f);
}
