/*
 * Drives the de-esser stage on its own at 48 kHz and checks its output samples, its crossfade
 * weights and the internal state it exposes. A rig prepares the stage once and feeds it a signal
 * block by block. It returns the processed signal, the audition signal and the audition's weight
 * beside the untouched input, and the helpers below turn these into figures the tests can bound.
 * The stage keeps its state between runs of one rig, so the order of runs matters inside a test,
 * and a fresh rig is the only reset used.
 */
#include "processor/stages/DeEsser.h"
#include "CoreRig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// The 12 ms audition crossfade at 48 kHz.
constexpr int fadeSteps = 576;

using testing_signals::samplesFor;

// One run's signals, all equally long. The wet buffer starts as a copy of the input and is
// processed in place, so input minus wet is what the stage removed. The weight has a single
// channel shared by all audition channels.
struct Render
{
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> wet;
    juce::AudioBuffer<float> weight;
    juce::AudioBuffer<float> audition;
};

// The de-esser prepared with the switch positions, as the processor prepares it.
struct DeEsserRig
{
    explicit DeEsserRig (const DeEsserSettings& prepared = {})
    {
        // A switch that is already on here starts with its crossfade finished. Tests that need the
        // fade itself prepare with the switch off and turn it on in the settings passed to run().
        deEsser.prepare ({ { sampleRate, blockSize }, prepared.listen, prepared.delta });
        // The tests use fadeSteps as a sample index, so a different ramp length would make them
        // look at the wrong samples.
        EXPECT_EQ (deEsser.state().listenFade.getRampLength(), fadeSteps);
        EXPECT_EQ (deEsser.state().deltaFade.getRampLength(), fadeSteps);
    }

    // Nothing is reset here: a second call continues from the filters, fades and smoothed amount
    // the first one left. The block size must not exceed the prepared 512.
    Render run (const juce::AudioBuffer<float>& input, const DeEsserSettings& settings, int size = blockSize)
    {
        const auto channels = input.getNumChannels();
        const auto total = input.getNumSamples();
        Render out { input, input, juce::AudioBuffer<float> (1, total), juce::AudioBuffer<float> (channels, total) };
        // A new JUCE buffer holds undefined samples. Clearing makes whatever the stage leaves
        // unwritten read as zero, which the exact comparisons rely on.
        out.weight.clear();
        out.audition.clear();

        for (int start = 0; start < total; start += size)
        {
            // The last block may be shorter: 48000 samples in blocks of 512 give 93 full blocks
            // and one of 384.
            const auto n = std::min (size, total - start);
            // These three buffers only refer to the memory of the result at an offset, so what the
            // stage writes lands directly in the returned render.
            juce::AudioBuffer<float> wet (out.wet.getArrayOfWritePointers(), channels, start, n);
            juce::AudioBuffer<float> weight (out.weight.getArrayOfWritePointers(), 1, start, n);
            juce::AudioBuffer<float> audition (out.audition.getArrayOfWritePointers(), channels, start, n);
            deEsser.process (wet, channels, n, settings, { weight, audition });
        }
        return out;
    }

    DeEsser deEsser;
};

juce::AudioBuffer<float> speech()
{
    auto recording = testing_signals::speech();
    // An expectation records the failure but does not stop the test, so a short recording is still
    // returned and later checks may fail as well.
    EXPECT_GT (recording.getNumSamples(), samplesFor (1.0, sampleRate)) << "the speech recording is missing";
    return recording;
}

// Compares bit patterns, not values: 0.0 and -0.0 count as different. Only the first buffer's size
// is used, so the second must have at least as many channels and samples, and start must lie
// within the first.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start = 0)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c, start), b.getReadPointer (c, start),
                         sizeof (float) * static_cast<size_t> (a.getNumSamples() - start))
            != 0)
            return false;
    return true;
}

// Largest difference between the audition signal and what the de-esser took out of the wet signal.
float auditionMinusRemoved (const Render& r, int start)
{
    // Stays 0 when start is at or past the end, so callers must leave samples to compare.
    auto worst = 0.0f;
    for (int c = 0; c < r.input.getNumChannels(); ++c)
        for (int i = start; i < r.input.getNumSamples(); ++i)
        {
            const auto removed = r.input.getSample (c, i) - r.wet.getSample (c, i);
            worst = std::max (worst, std::abs (r.audition.getSample (c, i) - removed));
        }
    return worst;
}

// Looks at channel 0 only. A result of -10 means the removed part has a tenth of the input's
// power; an unchanged signal gives minus infinity, which passes any upper bound.
double removedPowerDb (const Render& r)
{
    auto removed = 0.0;
    auto total = 0.0;
    for (int i = 0; i < r.input.getNumSamples(); ++i)
    {
        const auto x = static_cast<double> (r.input.getSample (0, i));
        const auto d = x - static_cast<double> (r.wet.getSample (0, i));
        removed += d * d;
        total += x * x;
    }
    return 10.0 * std::log10 (removed / total);
}

// Least-squares weights that best rebuild the audition signal from the six band signals,
// which the test runs through band-passes of its own with the stage's coefficients.
std::array<double, DeEsser::numBands> auditionBandWeights (const DeEsser& deEsser, const Render& r, int start)
{
    constexpr auto bands = static_cast<size_t> (DeEsser::numBands);
    // The filters start from silence, so the render must be the first one of a freshly prepared
    // rig for their states to match the stage's.
    std::array<BandPassState, bands> states {};
    std::array<std::array<double, bands>, bands> normal {};
    std::array<double, bands> projection {};

    for (int i = 0; i < r.input.getNumSamples(); ++i)
    {
        std::array<double, bands> y {};
        for (size_t m = 0; m < bands; ++m)
            y[m] = runBandPass (deEsser.state().coefficients[m], states[m], r.input.getSample (0, i));

        // Skipped only after the band-passes have run: they need the whole history, while the
        // samples before start stay out of the fit.
        if (i < start)
            continue;

        // Builds the normal equations: the matrix sums the products of each pair of bands, the
        // right-hand side the products of each band with the audition. The input must excite all
        // six bands, or a pivot becomes zero and the divisions below fail.
        for (size_t a = 0; a < bands; ++a)
        {
            projection[a] += y[a] * static_cast<double> (r.audition.getSample (0, i));
            for (size_t b = 0; b < bands; ++b)
                normal[a][b] += y[a] * y[b];
        }
    }

    // Gaussian elimination with partial pivoting on the 6 x 6 normal equations.
    for (size_t col = 0; col < bands; ++col)
    {
        auto pivot = col;
        for (size_t row = col + 1; row < bands; ++row)
            if (std::abs (normal[row][col]) > std::abs (normal[pivot][col]))
                pivot = row;
        // Matrix row and right-hand side must be swapped together, or the equations no longer
        // belong to their results.
        std::swap (normal[col], normal[pivot]);
        std::swap (projection[col], projection[pivot]);

        for (size_t row = col + 1; row < bands; ++row)
        {
            const auto factor = normal[row][col] / normal[col][col];
            for (size_t k = col; k < bands; ++k)
                normal[row][k] -= factor * normal[col][k];
            projection[row] -= factor * projection[col];
        }
    }

    std::array<double, bands> weights {};
    // Back substitution from the last row up, as each row needs the weights after it. The test
    // comes before the decrement, so the body sees 5 down to 0 although the index is unsigned.
    for (size_t row = bands; row-- > 0;)
    {
        auto value = projection[row];
        for (size_t k = row + 1; k < bands; ++k)
            value -= normal[row][k] * weights[k];
        weights[row] = value / normal[row][row];
    }
    return weights;
}

// Power of the signal after a fourth-order filter made of two identical biquads.
double filteredPower (const juce::AudioBuffer<float>& signal, const juce::IIRCoefficients& coefficients)
{
    juce::IIRFilter first, second;
    first.setCoefficients (coefficients);
    second.setCoefficients (coefficients);

    // A plain sum of squares, not divided by the length, so only ratios between equally long
    // signals mean anything.
    auto sum = 0.0;
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const auto y = static_cast<double> (
            second.processSingleSampleRaw (first.processSingleSampleRaw (signal.getSample (0, i))));
        sum += y * y;
    }
    return sum;
}
} // namespace

TEST (DeEsser, AmountZeroPassesTheSignalOnceTheAmountHasDecayed)
{
    DeEsserRig rig;
    const auto voice = speech();

    DeEsserSettings settings;
    settings.amountPercent = 100.0f;
    const auto working = rig.run (voice, settings);
    ASSERT_LT (removedPowerDb (working), -10.0) << "the de-esser should have been working before";
    // The lower bound catches a stage that did nothing: its minus infinity would pass the check
    // above.
    ASSERT_GT (removedPowerDb (working), -60.0) << "the de-esser should have been working before";

    // The 18 ms amount smoother falls below the wake-up level within about 250 ms.
    settings.amountPercent = 0.0f;
    // Run on the same rig, so it starts with the amount still at its full value and has to decay.
    const auto resting = rig.run (voice, settings);
    const auto decayed = samplesFor (0.3, sampleRate);

    EXPECT_TRUE (sameSamples (resting.wet, voice, decayed));
    EXPECT_EQ (resting.weight.findMinMax (0, 0, resting.weight.getNumSamples()), juce::Range<float> (0.0f, 0.0f));
    // Exactly zero, not merely small: after 0.3 s, or 16.7 time constants, a pure exponential
    // would still hold about 6e-8.
    EXPECT_EQ (rig.deEsser.state().amountSmoothed, 0.0f);
}

TEST (DeEsser, MaximumReductionZeroNeverReducesAndDeltaPlaysSilence)
{
    DeEsserRig rig;
    DeEsserSettings settings;
    settings.amountPercent = 100.0f;
    settings.sensitivityPercent = 100.0f;
    settings.maxReductionDb = 0.0f;
    settings.delta = true;

    const auto r = rig.run (speech(), settings);

    EXPECT_TRUE (sameSamples (r.wet, r.input));
    EXPECT_EQ (r.audition.getMagnitude (0, r.audition.getNumSamples()), 0.0f);
    // The DELTA crossfade rises linearly over 12 ms and then holds the audition alone.
    EXPECT_NEAR (r.weight.getSample (0, fadeSteps / 2 - 1), 0.5f, 1e-5f);
    // Sample i carries the weight (i + 1) / 576, hence 0.5 at index 287 above and exactly 1 at
    // index 575.
    EXPECT_EQ (r.weight.getSample (0, fadeSteps - 1), 1.0f);
    EXPECT_EQ (r.weight.findMinMax (0, fadeSteps, r.weight.getNumSamples() - fadeSteps),
               juce::Range<float> (1.0f, 1.0f));
}

TEST (DeEsser, ListenPlaysTheBandsAroundTheFocusAtTheirWeights)
{
    DeEsserRig rig;
    DeEsserSettings settings; // focus 6500 Hz, sharpness 55, amount 0
    settings.listen = true;

    // Broadband noise puts energy in all six bands, which the least-squares fit needs to tell them
    // apart.
    const auto noise = testing_signals::noise (1, samplesFor (1.0, sampleRate), 0.17f);
    const auto r = rig.run (noise, settings);

    // Amount 0 with LISTEN: nothing is removed, the detector's view is only monitored.
    EXPECT_TRUE (sameSamples (r.wet, r.input));
    EXPECT_EQ (r.weight.getSample (0, fadeSteps - 1), 1.0f);

    const auto weights = auditionBandWeights (rig.deEsser, r, fadeSteps);
    for (size_t band = 0; band < weights.size(); ++band)
        testing::Test::RecordProperty ("weight" + std::to_string (band), std::to_string (weights[band]));
    // 5200 Hz and 7900 Hz lie 0.32 and 0.28 octaves from the focus.
    EXPECT_NEAR (weights[3], 0.43, 0.01);
    EXPECT_NEAR (weights[4], 0.51, 0.01);
    for (const auto band : { 0, 1, 2, 5 })
        EXPECT_NEAR (weights[static_cast<size_t> (band)], 0.0, 1e-4) << "band " << band;
}

TEST (DeEsser, DeltaListensAtFullAmountEvenWithAmountZero)
{
    const auto voice = speech();
    // The checks below refer to these cases by index: 0 is the reference at full amount, 1 has
    // DELTA alone, 2 has neither.
    const struct
    {
        float amountPercent;
        bool delta;
    } cases[] = { { 100.0f, false }, { 0.0f, true }, { 0.0f, false } };

    std::vector<Render> renders;
    for (const auto& c : cases)
    {
        DeEsserSettings settings;
        settings.amountPercent = c.amountPercent;
        settings.delta = c.delta;
        // Prepared with the case's own switches, so DELTA is fully in from the first sample and
        // the renders can be compared from sample 0.
        DeEsserRig rig (settings);
        renders.push_back (rig.run (voice, settings));
    }

    // DELTA at amount 0 removes exactly what amount 100 removes, and plays just that.
    EXPECT_TRUE (sameSamples (renders[1].wet, renders[0].wet));
    EXPECT_LT (removedPowerDb (renders[1]), -10.0);
    EXPECT_LT (auditionMinusRemoved (renders[1], 0), 1e-6f);
    EXPECT_TRUE (sameSamples (renders[2].wet, voice));
}

TEST (DeEsser, SwitchingDeltaOnRaisesTheAmountWithin18Ms)
{
    DeEsserRig rig;
    DeEsserSettings settings;
    rig.run (testing_signals::noise (1, samplesFor (0.1, sampleRate), 0.17f), settings);
    ASSERT_EQ (rig.deEsser.state().amountSmoothed, 0.0f);

    settings.delta = true;
    rig.run (testing_signals::noise (1, fadeSteps, 0.17f), settings);
    // Taken as the baseline because the target still moves during the fade; only from here on is
    // the approach a plain exponential.
    const auto afterFade = rig.deEsser.state().amountSmoothed;
    // 864 samples are one time constant, so the distance to 1 should shrink to 0.368 of its value.
    rig.run (testing_signals::noise (1, samplesFor (0.018, sampleRate), 0.17f), settings);

    // Once the crossfade is done the target is 1, approached with an 18 ms time constant.
    EXPECT_NEAR (1.0f - rig.deEsser.state().amountSmoothed, (1.0f - afterFade) * std::exp (-1.0f), 1e-3f);
    // Another 5.6 time constants leave less than 0.002 of the distance, well inside the 0.99
    // bound.
    rig.run (testing_signals::noise (1, samplesFor (0.1, sampleRate), 0.17f), settings);
    EXPECT_GT (rig.deEsser.state().amountSmoothed, 0.99f);
}

TEST (DeEsser, ListenAndDeltaTogetherPlayOnlyDelta)
{
    const auto voice = speech();
    const auto renderWith = [&] (bool listen, bool delta)
    {
        DeEsserSettings settings;
        settings.listen = listen;
        settings.delta = delta;
        // Prepared with both switches off, so the comparisons cover the fade-in as well as the
        // settled signal.
        DeEsserRig rig;
        return rig.run (voice, settings);
    };

    const auto both = renderWith (true, true);
    const auto deltaOnly = renderWith (false, true);
    const auto listenOnly = renderWith (true, false);

    EXPECT_TRUE (sameSamples (both.audition, deltaOnly.audition));
    EXPECT_TRUE (sameSamples (both.weight, deltaOnly.weight));
    // Shows that the two switches really sound different, without which the equalities above would
    // prove little.
    EXPECT_FALSE (sameSamples (both.audition, listenOnly.audition));
}

TEST (DeEsser, SwitchingFromListenToDeltaCrossfadesToTheRemovedSignal)
{
    DeEsserSettings settings;
    settings.listen = true;
    DeEsserRig rig (settings);
    rig.run (testing_signals::noise (1, samplesFor (0.2, sampleRate), 0.17f), settings);

    // LISTEN stays switched on, so its fade-out must come from DELTA taking precedence.
    settings.delta = true;
    const auto r = rig.run (testing_signals::noise (1, samplesFor (0.2, sampleRate), 0.17f, 2), settings);

    // LISTEN fades out while DELTA fades in: the audition keeps full weight throughout.
    for (int i = 0; i < fadeSteps + 10; ++i)
        ASSERT_NEAR (r.weight.getSample (0, i), 1.0f, 1e-5f) << "sample " << i;
    EXPECT_LT (auditionMinusRemoved (r, fadeSteps), 1e-6f);
    // Measured from sample 0, where an abrupt switch to the removed signal would leave no
    // difference.
    EXPECT_GT (auditionMinusRemoved (r, 0), 1e-3f) << "the LISTEN signal should fade out gradually";
}

TEST (DeEsser, APure52kHzSineIsNotReducedHoweverLoud)
{
    for (const auto amplitude : { 0.05f, 0.3f, 1.0f })
    {
        // A new rig for each level, so the detector carries nothing over from the tone before.
        DeEsserRig rig;
        DeEsserSettings settings;
        settings.amountPercent = 100.0f;
        settings.sensitivityPercent = 100.0f;
        settings.maxReductionDb = 18.0f;

        // Faded in over 50 ms: a switched-on sine starts with a broadband click.
        auto tone = testing_signals::sine (2, samplesFor (1.0, sampleRate), sampleRate, 5200.0, amplitude);
        testing_signals::fadeIn (tone, samplesFor (0.05, sampleRate));
        const auto r = rig.run (tone, settings);

        EXPECT_TRUE (sameSamples (r.wet, r.input)) << "amplitude " << amplitude;
        // Band 3 is the one at 5200 Hz. Its zero score shows that the tone was not detected at
        // all, rather than detected and reduced by nothing.
        EXPECT_EQ (rig.deEsser.analysis().score (3), 0.0f) << "amplitude " << amplitude;
    }
}

TEST (DeEsser, ReducesTheSibilanceOfRealSpeechAndLeavesTheLowEndAlone)
{
    DeEsserRig rig;
    DeEsserSettings settings;
    settings.amountPercent = 100.0f;

    const auto r = rig.run (speech(), settings);

    const auto high = juce::IIRCoefficients::makeHighPass (sampleRate, 4000.0);
    const auto low = juce::IIRCoefficients::makeLowPass (sampleRate, 300.0);
    // Wet against input, so negative means a cut: -3 dB is about half the power. The 0.1 dB
    // allowed at the low end is about 2 percent.
    const auto highChange = 10.0 * std::log10 (filteredPower (r.wet, high) / filteredPower (r.input, high));
    const auto lowChange = 10.0 * std::log10 (filteredPower (r.wet, low) / filteredPower (r.input, low));

    testing::Test::RecordProperty ("above4kHzChangeDb", std::to_string (highChange));
    testing::Test::RecordProperty ("below300HzChangeDb", std::to_string (lowChange));
    EXPECT_LT (highChange, -3.0);
    EXPECT_NEAR (lowChange, 0.0, 0.1);
}

TEST (DeEsser, ComesToRestAndWakesAtTheSameSamplesWhateverTheBlockSize)
{
    // Block size 1 takes the samples strictly one after another; longer blocks run their samples
    // in passes and must rest and wake at the same samples. DELTA fades out while the amount dies
    // away, so the stage comes to rest inside a block; LISTEN then wakes it again.
    const auto voice = speech();
    // The phases below cut the first second of the recording into adjoining pieces, which is why
    // speech() insists on more than one second.
    const auto part = [&voice] (double fromSeconds, double seconds)
    {
        juce::AudioBuffer<float> piece (voice.getNumChannels(), samplesFor (seconds, sampleRate));
        for (int c = 0; c < voice.getNumChannels(); ++c)
            piece.copyFrom (c, 0, voice, c, samplesFor (fromSeconds, sampleRate), piece.getNumSamples());
        return piece;
    };
    // The settings are filled by position, starting with the amount and ending with LISTEN and
    // DELTA, so reordering the struct's members would silently change these phases.
    const std::vector<std::pair<juce::AudioBuffer<float>, DeEsserSettings>> phases {
        { part (0.0, 0.3), { 100.0f, 50.0f, 6000.0f, 50.0f, 1.0f, 60.0f, 12.0f, false, true } },
        { part (0.3, 0.5), { 0.0f, 50.0f, 6000.0f, 50.0f, 1.0f, 60.0f, 12.0f, false, false } },
        { part (0.8, 0.2), { 0.0f, 50.0f, 6000.0f, 50.0f, 1.0f, 60.0f, 12.0f, true, false } },
    };

    std::vector<std::vector<Render>> renders;
    // Size 1 comes first because its renders are the reference. Sizes 100 and 512 put their block
    // edges at different samples, so rest and wake-up fall at different places within a block.
    for (const auto size : { 1, 100, 512 })
    {
        // One rig for all three phases: the second must inherit the running reduction and the
        // third the resting state.
        DeEsserRig rig;
        renders.emplace_back();
        for (const auto& [input, settings] : phases)
        {
            renders.back().push_back (rig.run (input, settings, size));
            // Only after the second phase, with both switches off and the amount at 0, must the
            // stage be at rest.
            if (renders.back().size() == 2)
            {
                EXPECT_EQ (rig.deEsser.state().amountSmoothed, 0.0f) << "blocks of " << size;
                for (int band = 0; band < DeEsser::numBands; ++band)
                    EXPECT_EQ (rig.deEsser.state().reductions[static_cast<size_t> (band)], 0.0f)
                        << "blocks of " << size << ", band " << band;
            }
        }
    }

    // Starts at 1 because entry 0 is the reference itself. The comparison is bit for bit, so even
    // a rounding difference between the two ways of processing fails.
    for (size_t n = 1; n < renders.size(); ++n)
        for (size_t phase = 0; phase < phases.size(); ++phase)
        {
            EXPECT_TRUE (sameSamples (renders[n][phase].wet, renders[0][phase].wet)) << n << ", phase " << phase;
            EXPECT_TRUE (sameSamples (renders[n][phase].weight, renders[0][phase].weight)) << n << ", phase " << phase;
            EXPECT_TRUE (sameSamples (renders[n][phase].audition, renders[0][phase].audition))
                << n << ", phase " << phase;
        }
}
