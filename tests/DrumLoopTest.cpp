/*
 * Synthesises drum loops and checks their length, peak, hit positions and repeatability. Expected
 * times are worked out here from the tempo, apart from the synthesis, and the loudness around each
 * expected onset shows whether a drum really starts there.
 */
#include "tools/demo/DrumLoop.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
const demo::DrumLoopSettings loops[] = { { 48000.0, 96.0, 4 }, { 44100.0, 120.0, 2 }, { 96000.0, 70.0, 1 } };

// A step is a quarter of a beat: at 120 beats per minute 60 / 120 / 4 = 0.125 s. At 44100 Hz that
// is 5512.5 samples, not a whole number, hence the tolerance on the length.
double stepSeconds (const demo::DrumLoopSettings& settings)
{
    return 60.0 / settings.tempo / 4.0;
}
} // namespace

TEST (DrumLoop, LastsItsBarsAndPeaksAtItsLevel)
{
    for (const auto& settings : loops)
    {
        const auto loop = demo::synthesiseDrumLoop (settings);
        const auto expectedLength = settings.bars * demo::stepsPerBar * stepSeconds (settings) * settings.sampleRate;

        EXPECT_EQ (loop.getNumChannels(), 2);
        EXPECT_NEAR (loop.getNumSamples(), expectedLength, 1.0) << settings.tempo;
        // Either channel may hold the peak, so the louder one counts.
        const auto peak =
            std::max (loop.getMagnitude (0, 0, loop.getNumSamples()), loop.getMagnitude (1, 0, loop.getNumSamples()));
        EXPECT_FLOAT_EQ (peak, demo::peakLevel);
        EXPECT_TRUE (testing_signals::allFinite (loop));
    }
}

TEST (DrumLoop, KickAndSnareHitOnTheirSteps)
{
    const demo::DrumLoopSettings settings;
    const auto loop = demo::synthesiseDrumLoop (settings);
    const auto window = static_cast<int> (0.01 * settings.sampleRate);

    // The order of the steps does not matter, as every onset is measured by itself.
    std::vector<int> hits (std::begin (demo::kickSteps), std::end (demo::kickSteps));
    hits.insert (hits.end(), std::begin (demo::snareSteps), std::end (demo::snareSteps));
    for (int bar = 0; bar < settings.bars; ++bar)
        for (const auto step : hits)
        {
            // Rounds the time from the start of the loop, not step by step, so rounding errors do
            // not add up.
            const auto onset = static_cast<int> (
                std::round ((bar * demo::stepsPerBar + step) * stepSeconds (settings) * settings.sampleRate));
            // The hit at sample 0 has nothing before it, and the window would start at a negative
            // index; -120 dB stands in for silence.
            const auto before = onset == 0 ? -120.0 : testing_signals::rmsDb (loop, onset - window, window);
            EXPECT_GT (testing_signals::rmsDb (loop, onset, window), before + 6.0) << "bar " << bar << " step " << step;
        }
}

// Exact equality means that nothing in the synthesis may depend on a clock, a varying seed or
// state left by an earlier call.
TEST (DrumLoop, IsTheSameEveryTime)
{
    const auto first = demo::synthesiseDrumLoop ({});
    const auto second = demo::synthesiseDrumLoop ({});
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < first.getNumSamples(); ++i)
            ASSERT_EQ (first.getSample (c, i), second.getSample (c, i)) << c << " " << i;
}
