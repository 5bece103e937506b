/*
 * Prepares a CoreRig at chosen sample rates and block sizes and reads the resulting chain state
 * through a ChainProbe, without rendering any audio here. What is checked is therefore what
 * preparation alone leaves behind: ramp lengths, buffer sizes, starting values, filter
 * coefficients and the analysis window. Where starting values matter, parameters are set before
 * the rig is prepared.
 */
#include "ChainProbe.h"
#include "CoreRig.h"

#include <gtest/gtest.h>

// The chain's preparation, through the core as the shell prepares it (the shell's own part of
// preparation, the latency it reports and writes, is in PreparationTest.cpp).
using namespace testing_signals;

TEST (Preparation, RampLengthsFollowTheSampleRate)
{
    // Level ramps last 12 ms at the base rate: 44100 x 0.012 = 529.2, held as 529. Character ramps
    // last 20 ms but are counted in 8x oversampled steps: 882 x 8 = 7056.
    const struct
    {
        double sampleRate;
        int levelRamp;
        int characterRamp;
    } cases[] = { { 44100.0, 529, 7056 }, { 48000.0, 576, 7680 } };

    for (const auto& c : cases)
    {
        CoreRig rig;
        prepareQuietly (rig, c.sampleRate, 512);
        const ChainProbe probe (rig);

        for (int bank = 0; bank < 2; ++bank)
        {
            EXPECT_EQ (probe.inputGain (bank).getRampLength(), c.levelRamp);
            EXPECT_EQ (probe.outputGain (bank).getRampLength(), c.levelRamp);
            EXPECT_EQ (probe.mix (bank).getRampLength(), c.levelRamp);
            EXPECT_EQ (probe.character (bank).getRampLength(), c.characterRamp);
        }
        EXPECT_EQ (probe.listenFade().getRampLength(), c.levelRamp);
        EXPECT_EQ (probe.deltaFade().getRampLength(), c.levelRamp);
    }
}

TEST (Preparation, BlockSizeZeroIsTakenAsOne)
{
    CoreRig rig;
    prepareQuietly (rig, 48000.0, 0);
    const ChainProbe probe (rig);

    EXPECT_EQ (probe.maxBlockSize(), 1);
    EXPECT_EQ (probe.wetBuffer (0).getNumSamples(), 1);
    EXPECT_EQ (probe.modeFadeBuffer().getNumSamples(), 1);
    // The delay and the ramp below do not shrink with the block: 7680 is also the ramp length at
    // 48 kHz with 512-sample blocks.
    EXPECT_EQ (probe.dryDelay (1).delaySamples(), 6);
    EXPECT_EQ (probe.character (0).getRampLength(), 7680);
}

TEST (Preparation, SmoothersStartAtTheirParameterValuesWithNoRamp)
{
    CoreRig rig;
    setParameter (rig, "voice_input", -6.0f);
    setParameter (rig, "pulse_output", 12.0f);
    setParameter (rig, "pulse_mix", 40.0f);
    setParameter (rig, "voice_character", 70.0f);
    setParameter (rig, "mode", 1.0f);
    setParameter (rig, "global_bypass", 1.0f);
    setParameter (rig, "voice_deess_listen", 1.0f);
    setParameter (rig, "voice_deess_delta", 1.0f);

    // Preparation has to follow the parameter changes, because it is what places the smoothers on
    // their values; a change made afterwards would be glided to instead.
    prepareQuietly (rig, 48000.0, 512);
    const ChainProbe probe (rig);

    // Decibels become linear gain, so -6 dB is about 0.501 and 12 dB about 3.98, while mix and
    // character go from percent to a fraction.
    EXPECT_FLOAT_EQ (probe.inputGain (0).getCurrentValue(), std::pow (10.0f, -6.0f / 20.0f));
    EXPECT_FLOAT_EQ (probe.outputGain (1).getCurrentValue(), std::pow (10.0f, 12.0f / 20.0f));
    EXPECT_FLOAT_EQ (probe.mix (1).getCurrentValue(), 0.4f);
    EXPECT_FLOAT_EQ (probe.character (0).getCurrentValue(), 0.7f);
    EXPECT_FALSE (probe.inputGain (0).isRamping());
    EXPECT_FALSE (probe.character (0).isRamping());
    EXPECT_EQ (probe.modeFade(), 1.0f);
    EXPECT_EQ (probe.bypassFade(), 1.0f);
    // DELTA wins over LISTEN from the first block.
    EXPECT_EQ (probe.deltaFade().getCurrentValue(), 1.0f);
    EXPECT_EQ (probe.listenFade().getCurrentValue(), 0.0f);
}

TEST (Preparation, BandCentresArePinnedBelowNyquist)
{
    const auto expected = [] (float frequency, float q, double sampleRate)
    { return BandPassCoefficients::make (frequency, q, sampleRate); };

    CoreRig rig;
    prepareQuietly (rig, 16000.0, 64);
    const ChainProbe probe (rig);

    // 0.43 x 16 kHz = 6880 Hz: the top resonance band and the two top de-esser bands land there.
    const auto pinned = std::tan (3.14159265f * 6880.0f / 16000.0f);
    EXPECT_FLOAT_EQ (probe.resonanceBand (6).g, pinned);
    EXPECT_FLOAT_EQ (probe.deessBand (4).g, pinned);
    EXPECT_FLOAT_EQ (probe.deessBand (5).g, pinned);
    // 5200 Hz lies under the 6880 Hz limit, so this band keeps its own centre.
    EXPECT_FLOAT_EQ (probe.deessBand (3).g, std::tan (3.14159265f * 5200.0f / 16000.0f));

    // The same probe sees the new coefficients, since it reads the driver afresh on each call. The
    // limit is now 0.43 x 44100 = 18963 Hz, which leaves both 11000 Hz and 7600 Hz where they are.
    prepareQuietly (rig, 44100.0, 64);
    EXPECT_FLOAT_EQ (probe.deessBand (5).g, std::tan (3.14159265f * 11000.0f / 44100.0f));
    EXPECT_EQ (probe.resonanceBand (6).g, expected (7600.0f, 3.4f, 44100.0).g);
}

TEST (Preparation, BandCoefficientsAreComputedInSinglePrecision)
{
    CoreRig rig;
    prepareQuietly (rig, 48000.0, 64);
    const ChainProbe probe (rig);

    // Exact comparison is deliberate: a quotient worked out in double and then rounded could
    // differ in the last bit, which EXPECT_FLOAT_EQ would let through.
    EXPECT_EQ (probe.deessBand (0).k, 1.0f / 1.35f);
    EXPECT_FLOAT_EQ (probe.deessBand (0).k, 0.7407407f);
    EXPECT_EQ (probe.resonanceBand (0).k, 1.0f / 3.1f);
    EXPECT_EQ (probe.resonanceBand (2).k, 1.0f / 3.4f);

    const auto& band = probe.resonanceBand (2);
    EXPECT_EQ (band.h, 1.0f / (1.0f + band.g * (band.g + band.k)));
}

TEST (Preparation, AnalysisWindowIsASymmetricHann)
{
    CoreRig rig;
    prepareQuietly (rig, 48000.0, 64);
    const ChainProbe probe (rig);

    EXPECT_EQ (probe.analysisWindow (0), 0.0f);
    EXPECT_NEAR (probe.analysisWindow (511), 0.0f, 1e-7f);
    // Symmetry over 512 points pairs i with 511 - i, so 255 and 256 match. A periodic Hann would
    // divide by 512, peak at 256 alone and end near 3.8e-5 rather than zero.
    EXPECT_NEAR (probe.analysisWindow (255), probe.analysisWindow (256), 1e-6f);
    EXPECT_NEAR (probe.analysisWindow (128), 0.5f - 0.5f * std::cos (2.0f * 3.14159265f * 128.0f / 511.0f), 1e-6f);
}
