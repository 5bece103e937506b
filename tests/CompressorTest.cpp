/*
 * Tests the compressor on its own, one peak per sample through processSample, and inside the whole
 * chain through CoreRig. A compressor is first prepared with a sample rate and a bank's voicing (0
 * is VOICE, 1 is PULSE), then given threshold, ratio, attack, release and transient amount, and
 * only then fed. Expected values come from closed formulas where one exists. Elsewhere a second
 * compressor, given the same signal in a simpler way, serves as the reference, and the two are
 * compared float for float.
 */
#include "ChainProbe.h"
#include "CoreRig.h"

#include "processor/dsp/DspHelpers.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <tuple>

using namespace testing_signals;

namespace
{
constexpr double fs = 48000.0;

// Feeds a constant peak until the detector and gain smoother have settled.
float settledReduction (int bank, float thresholdDb, float ratio, float levelDb)
{
    Compressor compressor;
    compressor.prepare ({ { fs, 512 }, compressorVoicings[static_cast<size_t> (bank)] });
    compressor.setBlockSettings ({ thresholdDb, ratio, 15.0f, 180.0f, 0.0f });
    const auto peak = dsp::dbToGain (levelDb);
    // One second of samples is more than five times the 180 ms release and far more than the 15 ms
    // attack, so what remains of the settling is lost in the callers' tolerance.
    for (int i = 0; i < static_cast<int> (fs); ++i)
        compressor.processSample (peak);
    // The reduction comes back as a positive number of dB, whereas targetGainDb is negative while
    // reducing.
    return compressor.gainReductionDb();
}
} // namespace

TEST (Compressor, SteadyStateReductionFollowsTheSoftKnee)
{
    // With a knee W dB wide, the reduction inside it is (1 - 1/ratio) x (over + W/2)^2 / (2W). At
    // the centre this is W/8 times the slope: for W = 10, 25 / 20 = 1.25, which at ratio 3 gives
    // 0.83 dB. At over = W/2 it equals W/2 times the slope, exactly where the straight line takes
    // over.
    const struct
    {
        int bank;
        float threshold;
        float ratio;
        float over;
        double expectedDb;
    } cases[] = {
        { 0, -18.0f, 3.0f, 0.0f, 1.25 * (1.0 - 1.0 / 3.0) }, // VOICE knee centre, W = 10
        { 0, -30.0f, 8.0f, 0.0f, 1.25 * (1.0 - 1.0 / 8.0) },
        { 1, -14.0f, 6.0f, 0.0f, 0.375 * (1.0 - 1.0 / 6.0) }, // PULSE knee centre, W = 3
        { 1, -20.0f, 2.0f, 0.0f, 0.375 * (1.0 - 1.0 / 2.0) },
        { 0, -18.0f, 3.0f, 5.0f, 5.0 * (1.0 - 1.0 / 3.0) }, // top of the VOICE knee
        { 0, -18.0f, 4.0f, 12.0f, 12.0 * (1.0 - 1.0 / 4.0) },
        { 1, -14.0f, 6.0f, 1.5f, 1.5 * (1.0 - 1.0 / 6.0) }, // top of the PULSE knee
        { 0, -18.0f, 3.0f, -5.0f, 0.0 },                    // below the knee
        { 0, -40.0f, 1.0f, 20.0f, 0.0 },                    // ratio 1 never reduces
    };

    for (const auto& c : cases)
        EXPECT_NEAR (settledReduction (c.bank, c.threshold, c.ratio, c.threshold + c.over), c.expectedDb, 2e-3)
            << "bank " << c.bank << " threshold " << c.threshold << " ratio " << c.ratio << " over " << c.over;
}

// The test sets nothing but the mode, so the expected values also rest on the default parameters:
// -18 dB at 3:1 for bank 0 and -14 dB at 6:1 for bank 1. Changing those defaults means changing
// the numbers here.
TEST (Compressor, DcAtTheThresholdSettlesInTheProcessorToo)
{
    for (const auto& [bank, expected] :
         { std::pair { 0, 1.25 * (1.0 - 1.0 / 3.0) }, std::pair { 1, 0.375 * (1.0 - 1.0 / 6.0) } })
    {
        CoreRig rig;
        // The mode is set before preparing because prepare already reads the settings.
        setParameter (rig, "mode", static_cast<float> (bank));
        prepareQuietly (rig, fs, 512);

        const auto threshold = bank == 0 ? -18.0f : -14.0f;
        render (rig, constant (2, 96000, dsp::dbToGain (threshold)));
        EXPECT_NEAR (rig.meters().gainReductionDb, expected, 2e-3) << bank;
    }
}

TEST (Compressor, WithoutTransientAmountTheDetectorHasNoInfluence)
{
    const auto hits = drumHits (1, 48000, fs, 6000, 0.9f);

    for (size_t bank = 0; bank < 2; ++bank)
    {
        Compressor plain, disturbed;
        for (auto* c : { &plain, &disturbed })
        {
            c->prepare ({ { fs, 512 }, compressorVoicings[bank] });
            c->setBlockSettings ({ -24.0f, 6.0f, 5.0f, 100.0f, 0.0f });
        }
        // Whatever the transient followers hold, amount 0 must leave the gain alone.
        disturbed.state.fastEnvelope = 0.9f;
        // A fast envelope far above the slow one is what a sharp attack looks like, so any leak of
        // the followers into the gain would show from the first samples.
        disturbed.state.slowEnvelope = 0.01f;

        for (int i = 0; i < hits.getNumSamples(); ++i)
        {
            const auto peak = std::abs (hits.getSample (0, i));
            plain.processSample (peak);
            disturbed.processSample (peak);
            // The comparison is exact: with amount 0 the followers must not alter even the last
            // bit of the gain.
            ASSERT_EQ (plain.gain(), disturbed.gain()) << bank << " " << i;
        }
        EXPECT_EQ (plain.state.transientEnvelope, 0.0f);
    }
}

TEST (Compressor, FullTransientRelievesAttacksByTheBanksRelief)
{
    for (size_t bank = 0; bank < 2; ++bank)
    {
        Compressor relieved, plain;
        for (auto* c : { &relieved, &plain })
            c->prepare ({ { fs, 512 }, compressorVoicings[bank] });
        // The two differ in the transient amount alone, so any gap between their targets is the
        // relief.
        relieved.setBlockSettings ({ -30.0f, 10.0f, 1.0f, 100.0f, 1.0f });
        plain.setBlockSettings ({ -30.0f, 10.0f, 1.0f, 100.0f, 0.0f });

        // A sharp attack out of silence: the fast follower leaps above the slow one.
        auto strongestRelief = 0.0f;
        for (int i = 0; i < 4800; ++i)
        {
            const auto peak = i < 480 ? 0.0f : 0.9f;
            relieved.processSample (peak);
            plain.processSample (peak);
            // The relief is the share of the reduction taken away: targets of -15 dB against -20
            // dB give 1 - 15/20 = 0.25. Waiting until the plain target is below -1 dB keeps the
            // division away from zero. The maximum is kept because the relief fades as the slow
            // follower catches up.
            if (plain.targetGainDb() < -1.0f)
                strongestRelief = std::max (strongestRelief, 1.0f - relieved.targetGainDb() / plain.targetGainDb());
        }

        const auto relief = compressorVoicings[bank].transientRelief;
        EXPECT_NEAR (strongestRelief, relief, 0.01f) << bank;
    }
}

TEST (Compressor, SilenceReturnsTheGainToUnity)
{
    CoreRig rig;
    setParameter (rig, "voice_threshold", -40.0f);
    prepareQuietly (rig, fs, 512);
    const ChainProbe probe (rig);

    render (rig, noise (2, 48000, 0.8f));
    // Without a deep reduction first, finding unity gain after the silence would prove nothing.
    ASSERT_GT (rig.meters().gainReductionDb, 10.0f);

    render (rig, constant (2, 3 * 48000, 0.0f));
    // The two tolerances agree: a gain 1e-5 below unity is about 8.7e-5 dB of reduction.
    EXPECT_NEAR (probe.compressor (0).gain(), 1.0f, 1e-5f);
    EXPECT_NEAR (rig.meters().gainReductionDb, 0.0f, 1e-4f);
}

TEST (Compressor, PulseUsesSeventyPercentOfTheRelease)
{
    // After the same release time from the same reduction, PULSE has recovered further.
    const auto recovery = [] (size_t bank, float releaseMs)
    {
        Compressor compressor;
        compressor.prepare ({ { fs, 512 }, compressorVoicings[bank] });
        // The 0.1 ms attack brings the level envelope practically to 1 within the 4800 samples, so
        // what is left after the release can be read directly as a fraction.
        compressor.setBlockSettings ({ -30.0f, 4.0f, 0.1f, releaseMs, 0.0f });
        for (int i = 0; i < 4800; ++i)
            compressor.processSample (1.0f);
        for (int i = 0; i < 480; ++i)
            compressor.processSample (0.0f);
        // The envelope is read instead of the gain, which keeps the knee and the gain smoothing
        // out of the measured time.
        return compressor.state.levelEnvelope;
    };

    // Exponential release: after 10 ms a 7 ms release leaves exp(-10/7) of the level.
    EXPECT_NEAR (recovery (1, 10.0f), std::exp (-10.0f / 7.0f), 2e-3f);
    // VOICE uses the release as given, so 10 ms leave exp(-1), about 0.37, against about 0.24 for
    // PULSE.
    EXPECT_NEAR (recovery (0, 10.0f), std::exp (-1.0f), 2e-3f);
}

TEST (Compressor, RealSpeechIsCompressedAndStaysFinite)
{
    const auto voice = speech();
    ASSERT_GT (voice.getNumSamples(), 48000) << "alsa-utils speech recording missing";

    CoreRig rig;
    setParameter (rig, "voice_threshold", -30.0f);
    setParameter (rig, "voice_ratio", 4.0f);
    prepareQuietly (rig, fs, 256, 1);

    auto maxReduction = 0.0f;
    // The second callback runs before each block, so it sees the meters as the previous block left
    // them.
    const auto output = render (
        rig, voice, [] { return 256; },
        [&] (int) { maxReduction = std::max (maxReduction, rig.meters().gainReductionDb); });

    EXPECT_TRUE (allFinite (output));
    EXPECT_GT (maxReduction, 6.0f);

    // In 20 ms windows (output aligned by the latency): loud speech comes down, while the quiet
    // lead-in, well under the threshold and before any reduction, passes at its level.
    const int window = 960;
    int loudWindows = 0, quietWindows = 0;
    auto speechStarted = false;
    // The bound leaves room for the 6 samples of latency, so the shifted output window never runs
    // past the end.
    for (int start = 0; start + window + 6 <= voice.getNumSamples(); start += window)
    {
        const auto in = rmsDb (voice, start, window);
        const auto out = rmsDb (output, start + 6, window);
        // Once set, this stays set: a later pause may still be under a releasing gain, so it must
        // not count as an untouched quiet window.
        speechStarted = speechStarted || in > -30.0;
        if (in > -20.0)
        {
            ++loudWindows;
            EXPECT_LT (out, in - 3.0) << "window at " << start;
        }
        else if (! speechStarted && in < -40.0)
        {
            ++quietWindows;
            EXPECT_NEAR (out, in, 0.5) << "window at " << start;
        }
    }
    // These counts keep the test from passing on a recording in which no window met the
    // conditions.
    EXPECT_GE (loudWindows, 5);
    EXPECT_GE (quietWindows, 2);
}

TEST (Compressor, SamplesThatAreNotAudioStayOutOfTheBlocksPeaks)
{
    // Blocks take their peaks four samples at a time; the envelopes must step exactly as when
    // each sample's peak is taken the plain way, around the signal ceiling and beyond it.
    const auto ceiling = dsp::signalCeiling;
    // The next float above the ceiling: the ceiling itself must still count as signal, and this
    // value must not.
    const auto above = std::nextafter (ceiling, 2.0f * ceiling);
    const float odd[] = { std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          ceiling,
                          -ceiling,
                          above,
                          -above,
                          1e30f,
                          -0.0f };

    constexpr int samples = 150; // runs of 64 and a tail that is not a whole group of four
    juce::AudioBuffer<float> input (2, samples), output (2, samples);
    juce::Random random (9);
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, random.nextFloat() - 0.5f);
    // A step of 7 moves the odd values through every position in a group of four. The 22
    // insertions go round the nine values at least twice, and since nine is odd, each value lands
    // on both channels.
    for (int i = 0, n = 0; i < samples; i += 7, ++n)
        input.setSample (n % 2, i, odd[static_cast<size_t> (n) % std::size (odd)]);

    Compressor blocks, plain;
    for (auto* compressor : { &blocks, &plain })
    {
        compressor->prepare ({ { fs, 512 }, compressorVoicings[0] });
        compressor->setBlockSettings ({ -30.0f, 4.0f, 1.0f, 50.0f, 1.0f });
    }
    blocks.process ({ input, output, 2, samples });
    for (int i = 0; i < samples; ++i)
    {
        // A NaN or infinity fails the comparison with the ceiling, so the other channel alone
        // decides the peak, or it stays 0 if neither qualifies.
        auto peak = 0.0f;
        for (int c = 0; c < 2; ++c)
            if (const auto level = std::abs (input.getSample (c, i)); level <= ceiling && level > peak)
                peak = level;
        plain.processSample (peak);
    }

    for (const auto& [name, ours, reference] :
         { std::tuple { "level", blocks.state.levelEnvelope, plain.state.levelEnvelope },
           std::tuple { "fast", blocks.state.fastEnvelope, plain.state.fastEnvelope },
           std::tuple { "slow", blocks.state.slowEnvelope, plain.state.slowEnvelope },
           std::tuple { "transient", blocks.state.transientEnvelope, plain.state.transientEnvelope } })
        EXPECT_EQ (ours, reference) << name;
    // Equal envelopes would mean little if both had stayed at zero.
    EXPECT_GT (blocks.state.levelEnvelope, 0.0f);
}

TEST (Compressor, TwoRunTogetherGiveEachItsOwnFloats)
{
    // The banks' two voicings and settings, different signals and channel counts, and a block
    // that ends inside a run: stepped together, each must give what it gives alone.
    constexpr int samples = 1000;
    const auto loud = noise (2, samples, 0.8f, 3);
    const auto quiet = noise (1, samples, 0.3f, 4);
    const std::array<Compressor::Settings, 2> settings { { { -30.0f, 4.0f, 1.0f, 50.0f, 1.0f },
                                                           { -20.0f, 8.0f, 0.2f, 120.0f, 0.3f } } };

    std::array<Compressor, 2> alone, together;
    for (size_t k = 0; k < 2; ++k)
        for (auto* compressor : { &alone[k], &together[k] })
        {
            compressor->prepare ({ { fs, 512 }, compressorVoicings[k] });
            compressor->setBlockSettings (settings[k]);
        }

    std::array<juce::AudioBuffer<float>, 2> aloneOut { juce::AudioBuffer<float> (2, samples),
                                                       juce::AudioBuffer<float> (1, samples) };
    // Copying the buffers gives the joint run outputs of the same shape, with storage of its own.
    auto togetherOut = aloneOut;
    alone[0].process ({ loud, aloneOut[0], 2, samples });
    alone[1].process ({ quiet, aloneOut[1], 1, samples });
    Compressor::processTogether<2> ({ &together[0], &together[1] },
                                    { Compressor::Block { loud, togetherOut[0], 2, samples },
                                      Compressor::Block { quiet, togetherOut[1], 1, samples } });

    for (size_t k = 0; k < 2; ++k)
    {
        SCOPED_TRACE (k);
        // If no gain was applied, equal outputs would say nothing about the gain computation.
        EXPECT_NE (alone[k].gainReductionDb(), 0.0f) << "the compressor should have acted";
        for (int c = 0; c < aloneOut[k].getNumChannels(); ++c)
            for (int i = 0; i < samples; ++i)
                ASSERT_EQ (togetherOut[k].getSample (c, i), aloneOut[k].getSample (c, i)) << c << " " << i;
        // The state left behind is compared as well as the audio, since a difference there would
        // only be heard in the next block.
        EXPECT_EQ (together[k].gain(), alone[k].gain());
        EXPECT_EQ (together[k].reading(), alone[k].reading());
        EXPECT_EQ (together[k].gainReductionDb(), alone[k].gainReductionDb());
        EXPECT_EQ (together[k].targetGainDb(), alone[k].targetGainDb());
        EXPECT_EQ (together[k].state.transientEnvelope, alone[k].state.transientEnvelope);
    }
}
