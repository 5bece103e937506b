#include "processor/stages/DeEsserAnalysis.h"
#include "CoreRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
constexpr int frameSize = DeEsserAnalysis::fftSize;
constexpr int hopSize = DeEsserAnalysis::hopSize;

// Sums over n = 0..N-1 of the symmetric Hann window w[n] = 0.5 - 0.5 cos(2 pi n / (N - 1)) and of
// its square, worked out by hand: (N - 1) / 2 and 3 (N - 1) / 8.
constexpr double windowSum = (frameSize - 1) / 2.0;
constexpr double windowSquareSum = 3.0 * (frameSize - 1) / 8.0;

// Mean bin power below which a band does not count as loud at all, and the range over which
// it becomes fully loud.
constexpr double loudOnset = 4e-6;
constexpr double loudRange = 0.0008;

// Pushes a signal and calls the observer after every analysis.
template <typename Observer>
void feed (DeEsserAnalysis& analysis, const juce::AudioBuffer<float>& signal, Observer&& afterAnalysis)
{
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        analysis.pushAnalysisSample (signal.getSample (0, i));
        if ((i + 1) % hopSize == 0)
            afterAnalysis();
    }
}

double binPower (const DeEsserAnalysis& analysis, int bin)
{
    const auto re = static_cast<double> (analysis.spectrum()[2 * bin]);
    const auto im = static_cast<double> (analysis.spectrum()[2 * bin + 1]);
    return re * re + im * im;
}
} // namespace

TEST (DeEsserAnalysis, UsesBins7To128At48kHzAndTheTopBandCollects85To128)
{
    DeEsserAnalysis analysis;
    analysis.prepare (48000.0);

    auto lowest = frameSize;
    auto highest = 0;
    for (int band = 0; band < DeEsserAnalysis::numBands; ++band)
    {
        const auto bins = analysis.bins (band);
        ASSERT_LE (bins.first, bins.last) << "band " << band;
        lowest = std::min (lowest, bins.first);
        highest = std::max (highest, bins.last);
    }

    // 656.25 Hz to exactly 12000 Hz.
    EXPECT_EQ (lowest, 7);
    EXPECT_EQ (highest, 128);
    EXPECT_EQ (analysis.bins (5).first, 85);
    EXPECT_EQ (analysis.bins (5).last, 128);
}

TEST (DeEsserAnalysis, SpectrumIsTheUnscaledTransformOfTheWindowedFrame)
{
    DeEsserAnalysis analysis;
    analysis.prepare (48000.0);

    // A sine centred on bin 40: its bin holds (A / 2 x sum of the window)^2, with the mirror
    // image 80 bins away contributing far below the tolerance.
    const auto bin = 40;
    const auto amplitude = 0.25f;
    const auto signal = testing_signals::sine (1, frameSize, 48000.0, bin * 48000.0 / frameSize, amplitude);
    feed (analysis, signal, [] {});

    const auto expected = std::pow (static_cast<double> (amplitude) / 2.0 * windowSum, 2.0);
    testing::Test::RecordProperty ("binPowerOverExpected", std::to_string (binPower (analysis, bin) / expected));
    EXPECT_NEAR (binPower (analysis, bin), expected, expected * 1e-3);
}

TEST (DeEsserAnalysis, SteadyWhiteNoiseScoresNear082TimesLoud)
{
    DeEsserAnalysis analysis;
    analysis.prepare (48000.0);

    // The expected bin power of white noise is its variance times the window's sum of squares;
    // this level sits half-way up the loudness ramp.
    const auto expectedLoud = 0.5;
    const auto variance = (loudOnset + expectedLoud * loudRange) / windowSquareSum;
    // Uniform noise in [-a, a] has the variance a^2 / 3.
    const auto noise = testing_signals::noise (1, 48000 * 12, static_cast<float> (std::sqrt (3.0 * variance)));

    const auto settleAnalyses = 4 * 48000 / hopSize;
    auto analyses = 0;
    std::array<double, DeEsserAnalysis::numBands> scoreSum {};
    std::array<double, DeEsserAnalysis::numBands> flatnessSum {};

    feed (analysis, noise,
          [&]
          {
              if (++analyses <= settleAnalyses)
                  return;

              for (int band = 0; band < DeEsserAnalysis::numBands; ++band)
              {
                  const auto bins = analysis.bins (band);
                  auto logSum = 0.0;
                  auto powerSum = 0.0;
                  for (int k = bins.first; k <= bins.last; ++k)
                  {
                      logSum += std::log (binPower (analysis, k));
                      powerSum += binPower (analysis, k);
                  }
                  const auto count = bins.last - bins.first + 1;
                  flatnessSum[static_cast<size_t> (band)] += std::exp (logSum / count) / (powerSum / count);
                  scoreSum[static_cast<size_t> (band)] += static_cast<double> (analysis.score (band));
              }
          });

    const auto measured = analyses - settleAnalyses;
    const auto expectedMean = variance * windowSquareSum;

    // The wide upper bands average enough bins for a steady verdict.
    for (int band = 3; band < DeEsserAnalysis::numBands; ++band)
    {
        const auto b = static_cast<size_t> (band);
        const auto name = std::to_string (band);
        testing::Test::RecordProperty ("flatness" + name, std::to_string (flatnessSum[b] / measured));
        testing::Test::RecordProperty ("score" + name, std::to_string (scoreSum[b] / measured));
        testing::Test::RecordProperty (
            "averageOverExpected" + name,
            std::to_string (static_cast<double> (analysis.powerAverage (band)) / expectedMean));
        EXPECT_NEAR (flatnessSum[b] / measured, 0.56, 0.03) << "band " << band;
        // A few frames dip below full noisiness, so the average sits a little under 0.82 x loud.
        EXPECT_NEAR (scoreSum[b] / measured, 0.82 * expectedLoud, 0.035) << "band " << band;
        // The average has caught up with the steady level, which is what lets rise fall to 0.
        EXPECT_NEAR (analysis.powerAverage (band), expectedMean, expectedMean * 0.25) << "band " << band;
    }
}

TEST (DeEsserAnalysis, SteadySineScoresZeroInItsBand)
{
    const struct
    {
        int band;
        double frequency;
    } cases[] = { { 2, 3200.0 }, { 3, 5200.0 }, { 4, 7900.0 }, { 5, 11000.0 } };

    for (const auto& c : cases)
    {
        DeEsserAnalysis analysis;
        analysis.prepare (48000.0);

        // Loud enough to be fully "loud": only the missing noisiness keeps the score at 0.
        const auto signal = testing_signals::sine (1, 48000, 48000.0, c.frequency, 0.5f);
        auto maxScore = 0.0f;
        auto analyses = 0;
        feed (analysis, signal,
              [&]
              {
                  // The first frames hold the switch-on click; from the fourth on the frame is all sine.
                  if (++analyses >= frameSize / hopSize)
                      maxScore = std::max (maxScore, analysis.score (c.band));
              });

        EXPECT_EQ (maxScore, 0.0f) << c.frequency << " Hz";
    }
}

TEST (DeEsserAnalysis, TopBandIsOnlyReachedFromAbout15840Hz)
{
    const struct
    {
        double sampleRate;
        bool topBandReached;
    } cases[] = { { 15800.0, false }, { 16000.0, true }, { 44100.0, true } };

    for (const auto& c : cases)
    {
        DeEsserAnalysis analysis;
        analysis.prepare (c.sampleRate);

        const auto noise = testing_signals::noise (1, static_cast<int> (c.sampleRate), 0.2f);
        auto maxTopScore = 0.0f;
        auto maxLowerScore = 0.0f;
        feed (analysis, noise,
              [&]
              {
                  maxTopScore = std::max (maxTopScore, analysis.score (5));
                  maxLowerScore = std::max (maxLowerScore, analysis.score (4));
              });

        EXPECT_GT (maxLowerScore, 0.5f) << c.sampleRate;
        if (c.topBandReached)
            EXPECT_GT (maxTopScore, 0.5f) << c.sampleRate;
        else
            EXPECT_EQ (maxTopScore, 0.0f) << c.sampleRate;
    }
}

TEST (DeEsserAnalysis, ResetClearsHistoryAndScoresButKeepsTheHopCadence)
{
    DeEsserAnalysis analysis;
    analysis.prepare (48000.0);

    const auto noise = testing_signals::noise (1, 48000, 0.2f);
    feed (analysis, noise, [] {});
    // 48000 pushes leave the counter at 48000 mod 128 = 0; 200 more leave it at 72.
    const auto more = testing_signals::noise (1, 200, 0.2f, 2);
    for (int i = 0; i < more.getNumSamples(); ++i)
        analysis.pushAnalysisSample (more.getSample (0, i));
    ASSERT_GT (analysis.score (4), 0.0f);

    analysis.reset();
    for (int band = 0; band < DeEsserAnalysis::numBands; ++band)
    {
        EXPECT_EQ (analysis.score (band), 0.0f);
        EXPECT_EQ (analysis.powerAverage (band), 0.0f);
    }

    const std::vector<float> before (analysis.spectrum(), analysis.spectrum() + 2 * frameSize);
    for (int i = 0; i < hopSize - 72 - 1; ++i)
        analysis.pushAnalysisSample (0.0f);
    EXPECT_TRUE (std::equal (before.begin(), before.end(), analysis.spectrum())) << "analysed too early";

    // The next analysis sees an all-zero history: a silent frame.
    analysis.pushAnalysisSample (0.0f);
    for (int k = 0; k <= frameSize / 2; ++k)
        ASSERT_EQ (binPower (analysis, k), 0.0) << "bin " << k;
}

namespace
{
// The analysis worked in double precision with a plain transform: what the float code, with its
// float transform and vectorised logarithms, approximates.
struct ExactAnalysis
{
    explicit ExactAnalysis (const DeEsserAnalysis& analysis) : bins (DeEsserAnalysis::numBands)
    {
        for (int band = 0; band < DeEsserAnalysis::numBands; ++band)
            bins[static_cast<size_t> (band)] = analysis.bins (band);
        for (int n = 0; n < frameSize; ++n)
        {
            const auto turn = 2.0 * juce::MathConstants<double>::pi * n;
            window[static_cast<size_t> (n)] = 0.5 - 0.5 * std::cos (turn / (frameSize - 1));
            cosine[static_cast<size_t> (n)] = std::cos (turn / frameSize);
            sine[static_cast<size_t> (n)] = std::sin (turn / frameSize);
        }
    }

    // The last frame's scores; also counts the bands whose loud, noisy or rise measure sat within
    // rounding of one of its clamp's edges, where float and exact may take different sides.
    void analyse (const std::vector<float>& frame)
    {
        std::array<double, frameSize / 2> power {};
        for (int k = 2; k < frameSize / 2; ++k)
        {
            double re = 0.0, im = 0.0;
            for (int n = 0; n < frameSize; ++n)
            {
                const auto x = static_cast<double> (frame[static_cast<size_t> (n)]) * window[static_cast<size_t> (n)];
                const auto turn = static_cast<size_t> ((k * n) % frameSize);
                re += x * cosine[turn];
                im -= x * sine[turn];
            }
            power[static_cast<size_t> (k)] = std::max (re * re + im * im, 1e-16);
        }

        for (size_t band = 0; band < bins.size(); ++band)
        {
            const auto range = bins[band];
            if (range.first > range.last)
                continue;
            auto sum = 0.0, logSum = 0.0;
            for (int k = range.first; k <= range.last; ++k)
            {
                sum += power[static_cast<size_t> (k)];
                logSum += std::log (power[static_cast<size_t> (k)]);
            }
            const auto count = range.last - range.first + 1;
            const auto mean = sum / count;
            const auto flatness = std::exp (logSum / count) / (mean + 1e-16);

            const auto loud = (mean - 4e-6) / 0.0008;
            const auto noisy = (flatness - 0.19) / 0.36;
            const auto rise = (mean / (average[band] + 1e-9) - 1.35) * 0.25;
            average[band] = 0.91 * average[band] + 0.09 * mean;

            for (const auto measure : { loud, noisy, rise })
                nearAnEdge += std::min (std::abs (measure), std::abs (measure - 1.0)) < 1e-5 ? 1 : 0;
            scores[band] = (0.82 + 0.18 * std::clamp (rise, 0.0, 1.0)) * std::clamp (loud, 0.0, 1.0)
                           * std::clamp (noisy, 0.0, 1.0);
        }
    }

    std::vector<DeEsserAnalysis::BinRange> bins;
    std::array<double, frameSize> window {}, cosine {}, sine {};
    std::array<double, DeEsserAnalysis::numBands> average {};
    std::array<double, DeEsserAnalysis::numBands> scores {};
    int nearAnEdge = 0;
};
} // namespace

// Every decision of the analysis is a clamp, so a measure that lands on the other side of an
// edge moves its score by no more than the rounding that put it there: the scores follow the
// exact analysis closely on real speech, sibilant noise and drums, at the usual rates.
TEST (DeEsserAnalysis, ScoresFollowTheExactAnalysis)
{
    const struct
    {
        const char* name;
        juce::AudioBuffer<float> signal;
        double sampleRate;
    } cases[] = {
        { "speech", testing_signals::speech(), 48000.0 },
        { "speech at 44.1 kHz", testing_signals::speech(), 44100.0 },
        { "noise bursts at 96 kHz", testing_signals::noise (1, 96000, 0.3f, 7), 96000.0 },
        { "drums", testing_signals::drumHits (1, 48000, 48000.0, 9000, 0.8f), 48000.0 },
    };

    for (const auto& c : cases)
    {
        DeEsserAnalysis analysis;
        analysis.prepare (c.sampleRate);
        ExactAnalysis exact (analysis);
        std::vector<float> history (frameSize, 0.0f);

        auto worst = 0.0;
        auto frames = 0;
        const auto length = std::min (c.signal.getNumSamples(), static_cast<int> (c.sampleRate));
        for (int i = 0; i < length; ++i)
        {
            const auto x = c.signal.getSample (0, i);
            analysis.pushAnalysisSample (x);
            std::rotate (history.begin(), history.begin() + 1, history.end());
            history.back() = x;
            if ((i + 1) % hopSize != 0)
                continue;

            exact.analyse (history);
            ++frames;
            for (int band = 0; band < DeEsserAnalysis::numBands; ++band)
                worst = std::max (worst, std::abs (static_cast<double> (analysis.score (band))
                                                   - exact.scores[static_cast<size_t> (band)]));
        }
        std::printf ("%s: %d frames, worst score difference %.3g, %d measures within 1e-5 of an edge\n", c.name, frames,
                     worst, exact.nearAnEdge);
        EXPECT_LT (worst, 1e-4) << c.name;
    }
}
