/*
 * Drives the voice chain through whole renders and compares those renders with one another, sample
 * for sample or by level, instead of with stored references. A test sets parameters on a rig,
 * calls prepareQuietly, then renders; a parameter set before preparation holds from the first
 * sample, while LISTEN or DELTA set after it fades in over the first 576 samples. That is why many
 * comparisons start at fadeSteps. Checks for loudness or difference stand beside the equalities,
 * which silent or identical renders would also satisfy.
 */
#include "ChainProbe.h"
#include "CoreRig.h"

using namespace testing_signals;

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;
// The LISTEN and DELTA crossfades last 12 ms.
constexpr int fadeSteps = 576;

// Puts the mono recording on both channels. The length check is an EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value, so a short recording is reported and
// the caller still runs on.
juce::AudioBuffer<float> stereoSpeech()
{
    const auto mono = speech();
    EXPECT_GT (mono.getNumSamples(), 48000) << "the speech recording is missing";
    juce::AudioBuffer<float> stereo (2, mono.getNumSamples());
    for (int c = 0; c < 2; ++c)
        stereo.copyFrom (c, 0, mono, 0, 0, mono.getNumSamples());
    return stereo;
}

// Compares bit for bit over the half-open range from..to, so `to` is an end and not a count. The
// ASSERT leaves only this helper at the first mismatch; the calling test continues.
void expectSameFrom (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to,
                     const char* what)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << what << ", channel " << c << " sample " << i;
}
} // namespace

TEST (VoiceChain, ListenCrossfadesIn12MsAndBackOut)
{
    // The de-esser is kept awake in every render (amount 100 with no reduction allowed), so its
    // band filters run identically and only the audition weight differs between the renders.
    const auto configure = [] (CoreRig& p)
    {
        setParameter (p, "voice_deess", 100.0f);
        setParameter (p, "voice_deess_max", 0.0f);
    };

    CoreRig plain, listening, switching;
    for (auto* p : { &plain, &listening, &switching })
        configure (*p);
    // Set before preparation, so this render can stand for the fully faded-in side of the mix from
    // the ramp's first sample.
    setParameter (listening, "voice_deess_listen", 1.0f);
    for (auto* p : { &plain, &listening, &switching })
        prepareQuietly (*p, fs, blockSize);

    const auto input = noise (2, 24000, 0.5f);
    // Both are whole numbers of 512-sample blocks (8 and 24), because the callback compares them
    // with a block's start for equality. The 8192 samples between them leave room for the first
    // ramp to finish.
    const int onAt = 4096, offAt = 12288;
    const auto y = render (plain, input);
    const auto heard = render (listening, input);
    const auto out = render (
        switching, input, [] { return blockSize; },
        [&] (int start)
        {
            if (start == onAt)
                setParameter (switching, "voice_deess_listen", 1.0f);
            if (start == offAt)
                setParameter (switching, "voice_deess_listen", 0.0f);
        });

    // If the two renders were alike, the mix below would match for any weight and prove nothing
    // about the ramp.
    ASSERT_GT (std::abs (rmsDb (y, 0, 24000) - rmsDb (heard, 0, 24000)), 3.0) << "LISTEN should sound different";

    // A linear 576-step ramp: the first sample after the switch already moves one step.
    const auto weightAt = [&] (int i)
    {
        if (i < onAt)
            return 0.0f;
        // At sample 4096 the weight is 1/576 and at 4671 it reaches 1, so from onAt + fadeSteps
        // the audition is heard alone.
        if (i < offAt)
            return std::min (1.0f, static_cast<float> (i - onAt + 1) / fadeSteps);
        return std::max (0.0f, 1.0f - static_cast<float> (i - offAt + 1) / fadeSteps);
    };

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto w = weightAt (i);
            const auto expected = y.getSample (c, i) * (1.0f - w) + w * heard.getSample (c, i);
            ASSERT_NEAR (out.getSample (c, i), expected, 2e-6f) << "channel " << c << " sample " << i;
        }

    // Outside the ramps the tolerance is dropped: the output must equal one side exactly, with no
    // trace of the other.
    expectSameFrom (out, y, 0, onAt, "before LISTEN");
    expectSameFrom (out, heard, onAt + fadeSteps, offAt, "LISTEN on");
    expectSameFrom (out, y, offAt + fadeSteps, input.getNumSamples(), "LISTEN off again");
}

TEST (VoiceChain, DeltaWinsOverListenAndPlaysWhatTheDeEsserRemoves)
{
    const auto input = stereoSpeech();
    // Each call builds its own rig, so no filter or fade state passes from one render to the next.
    const auto renderWith = [&] (float amount, bool listen, bool delta)
    {
        CoreRig rig;
        setParameter (rig, "voice_deess", amount);
        prepareQuietly (rig, fs, blockSize);
        // Switched after preparation, so the crossfades run.
        setParameter (rig, "voice_deess_listen", listen ? 1.0f : 0.0f);
        setParameter (rig, "voice_deess_delta", delta ? 1.0f : 0.0f);
        return render (rig, input);
    };

    const auto both = renderWith (100.0f, true, true);
    const auto delta = renderWith (100.0f, false, true);
    const auto listen = renderWith (100.0f, true, false);
    const auto untouched = renderWith (0.0f, false, false);
    const auto deEssed = renderWith (100.0f, false, false);

    // Compared from sample 0, so LISTEN must not show even while DELTA is still fading in.
    expectSameFrom (both, delta, 0, input.getNumSamples(), "LISTEN and DELTA against DELTA alone");
    EXPECT_GT (rmsDb (both, fadeSteps, input.getNumSamples() - fadeSteps), -80.0);

    auto listenDifference = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = fadeSteps; i < input.getNumSamples(); ++i)
        {
            // At unity output gain the removed signal is the difference of the two VOICE outputs.
            const auto removed = untouched.getSample (c, i) - deEssed.getSample (c, i);
            ASSERT_NEAR (delta.getSample (c, i), removed, 1e-6f) << "channel " << c << " sample " << i;
            // Keeps the largest deviation, since LISTEN may come close to the removed signal at
            // many samples and needs to differ clearly at only one.
            listenDifference = std::max (listenDifference, std::abs (listen.getSample (c, i) - removed));
        }
    EXPECT_GT (listenDifference, 1e-3f) << "LISTEN should play something else";
}

TEST (VoiceChain, DeltaWithNoReductionAllowedFallsSilentOnceFaded)
{
    CoreRig rig;
    setParameter (rig, "voice_deess", 100.0f);
    setParameter (rig, "voice_deess_max", 0.0f);
    prepareQuietly (rig, fs, blockSize);
    setParameter (rig, "voice_deess_delta", 1.0f);

    const auto input = stereoSpeech();
    const auto out = render (rig, input);

    // A non-zero start shows that the switch fades; the exact zero afterwards holds because with
    // no reduction allowed nothing is removed.
    EXPECT_GT (out.getMagnitude (0, fadeSteps), 0.0f) << "the processed voice fades out over 12 ms";
    EXPECT_EQ (out.getMagnitude (fadeSteps, input.getNumSamples() - fadeSteps), 0.0f);
}

TEST (VoiceChain, ListenWhilePulseIsHeardRunsTheVoiceChain)
{
    const auto input = stereoSpeech();
    const auto renderInMode = [&] (float mode)
    {
        CoreRig rig;
        setParameter (rig, "mode", mode);
        setParameter (rig, "voice_deess", 60.0f);
        prepareQuietly (rig, fs, blockSize);
        setParameter (rig, "voice_deess_listen", 1.0f);
        return render (rig, input);
    };

    const auto inPulse = renderInMode (1.0f);
    const auto inVoice = renderInMode (0.0f);

    // Once LISTEN has faded in, the audition replaces the output whichever bank is heard.
    expectSameFrom (inPulse, inVoice, fadeSteps, input.getNumSamples(), "LISTEN in PULSE against VOICE");
    // Two silent renders would also be equal, so the audition must be audible too.
    EXPECT_GT (inPulse.getMagnitude (fadeSteps, input.getNumSamples() - fadeSteps), 0.01f);
}

TEST (VoiceChain, ResonanceAndDeEsserShapeTheVoiceOutput)
{
    const auto sine1150 = sine (2, 48000, fs, 1150.0, 0.5f);
    const auto voice = stereoSpeech();
    const auto highBand = juce::IIRCoefficients::makeHighPass (fs, 4000.0);

    // Without a band this is the RMS of the second half, past the time the processing needs to
    // settle. With one, channel 0 runs through two equal high-passes in series for a steeper cut
    // below 4 kHz.
    const auto bandLevelDb = [&] (const juce::AudioBuffer<float>& signal, const juce::IIRCoefficients* band)
    {
        if (band == nullptr)
            return rmsDb (signal, signal.getNumSamples() / 2, signal.getNumSamples() / 2);

        juce::IIRFilter first, second;
        first.setCoefficients (*band);
        second.setCoefficients (*band);
        auto sum = 0.0;
        for (int i = 0; i < signal.getNumSamples(); ++i)
        {
            const auto v = static_cast<double> (
                second.processSingleSampleRaw (first.processSingleSampleRaw (signal.getSample (0, i))));
            sum += v * v;
        }
        // The sum is not divided by the sample count; only differences between renders of equal
        // length are used, where the count cancels out.
        return 10.0 * std::log10 (sum);
    };

    const struct
    {
        const char* parameter;
        const juce::AudioBuffer<float>& input;
        const juce::IIRCoefficients* band;
        double minimumCutDb;
    } cases[] = {
        { "voice_resonance", sine1150, nullptr, 15.0 }, // the sine's own band is cut
        { "voice_deess", voice, &highBand, 2.0 },       // sibilance above 4 kHz is reduced
    };

    for (const auto& c : cases)
    {
        std::array<double, 2> levels {};
        for (size_t on = 0; on < 2; ++on)
        {
            CoreRig rig;
            setParameter (rig, c.parameter, on == 1 ? 100.0f : 0.0f);
            prepareQuietly (rig, fs, blockSize);
            levels[on] = bandLevelDb (render (rig, c.input), c.band);
        }
        // Index 0 holds the level with the parameter at 0 and index 1 at 100, so a positive
        // difference is a cut.
        EXPECT_GT (levels[0] - levels[1], c.minimumCutDb) << c.parameter;
    }
}
