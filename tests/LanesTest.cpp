#include "processor/BandPassFilter.h"
#include "processor/CharacterStage.h"
#include "processor/DspHelpers.h"
#include "processor/EightLanes.h"
#include "processor/FourLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

// The fast paths against the plain scalar code they replace: each lane must give exactly the
// float the scalar code gives, NaN and signed zeros included.
namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

std::vector<float> randomFrames (int count, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> frames (static_cast<size_t> (count));
    for (auto& frame : frames)
        frame = amplitude * (random.nextFloat() * 2.0f - 1.0f);
    return frames;
}
} // namespace

// Reaches the character stage's two ways of shaping a block.
struct CharacterStageProbe
{
    CharacterStage& stage;

    void perSample (float* frames, float amount, int numOversampled)
    {
        LinearSmoother character;
        character.setCurrentAndTarget (amount);
        std::vector<float> amounts (static_cast<size_t> (numOversampled / CharacterStage::oversamplingFactor));
        stage.shape (frames, 0, character, amounts.data(), numOversampled, 2, 0.3f);
    }

    void steadily (float* frames, float amount, int numOversampled, bool eightLanes)
    {
        stage.useEightLanes = eightLanes;
        stage.shapeSteadily (frames, 0, stage.makeShape (amount, 0.3f), numOversampled);
    }
};

TEST (Lanes, ComparisonsTreatNaNAndSignedZerosAsTheScalarCodeDoes)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const std::array<float, 12> values { nan, -0.0f, 0.0f, -6.0f, 6.0f, 0.3f, -1e-9f, 1e-9f, 1e-7f, -1e-7f, 1.0f, -1.0f };

    for (size_t i = 0; i < values.size(); i += 4)
    {
        const auto x = FourLanes::load (values.data() + i);
        std::array<float, 4> clamped {}, larger {}, snapped {}, absolute {};
        FourLanes::clamp (x, FourLanes::fill (-5.0f), FourLanes::fill (5.0f)).store (clamped.data());
        FourLanes::max (x, FourLanes::fill (0.25f)).store (larger.data());
        FourLanes::snapToZero (x, 1.0e-8f).store (snapped.data());
        FourLanes::abs (x).store (absolute.data());

        for (size_t lane = 0; lane < 4; ++lane)
        {
            const auto v = values[i + lane];
            auto snappedScalar = v;
            if (! (v < -1.0e-8f || v > 1.0e-8f))
                snappedScalar = 0.0f;
            EXPECT_TRUE (sameBits (clamped[lane], dsp::clamp (v, -5.0f, 5.0f))) << v;
            EXPECT_TRUE (sameBits (larger[lane], std::max (v, 0.25f))) << v;
            EXPECT_TRUE (sameBits (snapped[lane], snappedScalar)) << v;
            EXPECT_TRUE (sameBits (absolute[lane], std::abs (v))) << v;
        }
    }
}

TEST (Lanes, BandPassBankEqualsTheScalarBandPassAndEnvelope)
{
    constexpr size_t bands = 7; // one lane of padding
    const std::array<float, bands> frequencies { 420.0f, 720.0f, 1150.0f, 1900.0f, 3100.0f, 4900.0f, 7600.0f };
    constexpr float rise = 0.97f, fall = 0.9995f;

    BandPassBank<bands>::Coefficients bank;
    std::array<BandPassCoefficients, bands> scalar {};
    for (size_t band = 0; band < bands; ++band)
    {
        scalar[band] = BandPassCoefficients::make (frequencies[band], 3.3f, 48000.0);
        bank.set (band, scalar[band]);
    }

    BandPassBank<bands>::State state;
    std::array<BandPassState, bands> scalarStates {};
    std::array<float, bands> envelopes {};
    const auto input = randomFrames (20000, 0.8f, 3);

    for (const auto x : input)
    {
        std::array<float, BandPassBank<bands>::lanes> y {};
        BandPassBank<bands>::run (bank, state, x, rise, fall, y.data());

        for (size_t band = 0; band < bands; ++band)
        {
            const auto expected = runBandPass (scalar[band], scalarStates[band], x);
            const auto power = expected * expected;
            auto& env = envelopes[band];
            env = power > env ? rise * env + (1.0f - rise) * power : fall * env + (1.0f - fall) * power;
            ASSERT_TRUE (sameBits (y[band], expected)) << "band " << band;
            ASSERT_TRUE (sameBits (state.env[band], env)) << "band " << band;
        }
        EXPECT_EQ (y[bands], 0.0f) << "the padding lane stays silent";
    }
}

TEST (Lanes, SteadyCharacterEqualsThePerSamplePathOnFourAndEightLanes)
{
    // Below 0.4 the warmth is off; above it the warmth's one-pole states carry across frames.
    for (const auto amount : { 0.05f, 0.3f, 0.45f, 0.7f, 1.0f })
        for (const auto eightLanes : { false, true })
        {
            if (eightLanes && ! hasEightLanes())
                continue;
            SCOPED_TRACE (testing::Message() << "amount " << amount << (eightLanes ? ", eight lanes" : ", four lanes"));

            CharacterStage reference, fast;
            reference.prepare ({ { 48000.0, 96 }, characterVoicings[1], 0 });
            fast.prepare ({ { 48000.0, 96 }, characterVoicings[1], 0 });

            constexpr int numOversampled = 8 * 96;
            // Two lanes of this bank interleaved among four, as the oversampler hands them over.
            for (int block = 0; block < 3; ++block)
            {
                auto expected = randomFrames (4 * numOversampled, 1.5f, 10 + block);
                auto actual = expected;
                CharacterStageProbe { reference }.perSample (expected.data(), amount, numOversampled);
                CharacterStageProbe { fast }.steadily (actual.data(), amount, numOversampled, eightLanes);

                for (size_t i = 0; i < expected.size(); ++i)
                    ASSERT_TRUE (sameBits (actual[i], expected[i]))
                        << "block " << block << " frame " << i / 4 << " lane " << i % 4 << ": " << actual[i]
                        << " instead of " << expected[i];
                for (size_t c = 0; c < 2; ++c)
                {
                    EXPECT_TRUE (sameBits (fast.warmthLowpass[c], reference.warmthLowpass[c]));
                    EXPECT_TRUE (sameBits (fast.warmthEnvelope[c], reference.warmthEnvelope[c]));
                }
            }
        }
}
