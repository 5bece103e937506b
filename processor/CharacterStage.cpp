/*
 * Saturates one bank's two lanes of the oversampled frames, then takes back part of the level this
 * added. In an active block, beginBlock copies the unsaturated signal, saturate shapes the frames
 * in place and notes the amount per base-rate sample, and endBlock compares the powers before and
 * after to steer one gain. Steady two-channel blocks take the vector path in shapeSteadily,
 * ramping or mono ones the scalar loop in shape; both carry on the same warmth states. prepare
 * must run first, as it sizes the buffers and derives the coefficients.
 */
#include "processor/CharacterStage.h"

#include "processor/DspHelpers.h"
#include "processor/EightLanes.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float silentAmount = 0.0001f;
constexpr double compensationPowerSeconds = 0.18;
constexpr double compensationGainSeconds = 0.12;
constexpr double warmthEnvelopeSeconds = 0.035;
constexpr float compensationShare = 0.6f; // of the level rise taken back
constexpr float maxCompensatedRiseDb = 18.0f;
constexpr float warmthBias = 0.19f;
constexpr float warmthDrive = 1.45f;

// Rational tanh on [-5, 5]: cheap enough to run per oversampled sample.
inline float rationalTanh (float z) noexcept
{
    // Past the clamp the quotient would keep growing, roughly as z / 28, instead of levelling off;
    // at 5 it is already practically one.
    z = dsp::clamp (z, -5.0f, 5.0f);
    const auto q = z * z;
    return z * (135135.0f + q * (17325.0f + q * (378.0f + q)))
           / (135135.0f + q * (62370.0f + q * (3150.0f + 28.0f * q)));
}

// One block's steady shape, with the warmth constants beside it.
struct SteadyShape
{
    // shapeSteadily fills these by position, and as all are floats a changed order would still
    // compile but swap values.
    float drive, bias, tb, norm1, w, norm2, wA, wB, dryW, wetW, harm, hiW, s;
    float lowpass, envelope, tb0, slope0, warmthDrive, warmthBias;
};

namespace plain
{
    #define TESK_SHAPING inline
    #include "processor/CharacterShaping.inc"
    #undef TESK_SHAPING
} // namespace plain

#if TESK_EIGHT_LANES
namespace avx
{
    #define TESK_SHAPING __attribute__ ((target ("avx"))) inline
    #include "processor/CharacterShaping.inc"
    #undef TESK_SHAPING

    // Call only when useEightLanes is set: AVX instructions fault on a processor without them.
    __attribute__ ((target ("avx"))) void shapeFrames (const SteadyShape& shape, float* frames, int stride,
                                                       int numOversampled, FourLanes& lp, FourLanes& env) noexcept
    {
        shapeFrames<EightLanes> (shape, frames, stride, numOversampled, lp, env);
    }
} // namespace avx
#endif
} // namespace

void CharacterStage::prepare (const Spec& spec)
{
    const auto sampleRate = spec.stage.sampleRate;
    voicing = spec.voicing;
    bankLane = spec.firstLane;
    useEightLanes = hasEightLanes();

    preCharacter.setSize (channelsPerBank, spec.stage.maxBlockSize, false, false, true);
    characterAmount.setSize (1, spec.stage.maxBlockSize, false, false, true);

    const auto oversampledRate = oversamplingFactor * sampleRate;
    // One-pole decay exp (-2 pi f / rate): 1150 Hz at eight times 48 kHz gives about 0.981. The
    // warmth runs per oversampled sample, the compensation per base-rate sample.
    warmthLowpassCoefficient = static_cast<float> (std::exp (
        -2.0 * juce::MathConstants<double>::pi * static_cast<double> (voicing.warmthCornerHz) / oversampledRate));
    warmthEnvelopeCoefficient = dsp::onePoleCoefficient (warmthEnvelopeSeconds, oversampledRate);
    powerCoefficient = dsp::onePoleCoefficient (compensationPowerSeconds, sampleRate);
    gainCoefficient = dsp::onePoleCoefficient (compensationGainSeconds, sampleRate);
    // Value and slope of tanh (warmthDrive * x + warmthBias) at x = 0, about 0.188 and 1.40, used
    // to bring that curve to zero offset and unit slope.
    tb0 = std::tanh (warmthBias);
    slope0 = warmthDrive * (1.0f - tb0 * tb0);

    reset();
    // reset() covers only the warmth states, so the compensation is returned to neutral here.
    compPowerPre = compPowerPost = 0.0f;
    compGain = 1.0f;
}

void CharacterStage::reset() noexcept
{
    warmthLowpass = {};
    warmthEnvelope = {};
}

// The clipper settings stop growing at an amount of 0.45, while the warmth fades in from 0.4 along
// a smoothstep: 0.7 gives cd = 0.45, u = 0.5 and s = 0.5. As cd is capped, v stays below 0.16 and
// wB ends at 0.1.
CharacterStage::Shape CharacterStage::makeShape (float c, float grDrive) const noexcept
{
    Shape shape {};
    const auto cd = std::min (c, 0.45f);
    const auto u = dsp::clamp01 ((c - 0.4f) / 0.6f);
    shape.s = u * u * (3.0f - 2.0f * u);
    shape.drive = (1.0f + grDrive * cd) * (1.0f + voicing.driveCurvature * cd * cd);
    const auto v = dsp::clamp01 ((cd - 0.35f) / 0.65f);
    shape.w = 1.0f + 7.0f * v;
    shape.bias = voicing.bias * cd;
    shape.tb = std::tanh (shape.bias);
    shape.norm1 = std::max (0.15f, std::tanh (shape.drive));
    shape.norm2 = std::tanh (shape.w);
    shape.wA = 1.0f - 0.65f * v;
    shape.wB = 0.65f * v;
    shape.dryW = 1.0f - cd;
    shape.wetW = cd / (1.0f + 0.18f * cd);
    shape.harm = voicing.warmthHarmonics * shape.s;
    shape.hiW = 1.0f - 0.2f * shape.s;
    return shape;
}

void CharacterStage::beginBlock (const Block& block) noexcept
{
    if (block.hostChannels == 1 && ! block.wet.hasBeenCleared())
        block.wet.clear (1, 0, block.numSamples);

    if (block.bankActive)
        for (int c = 0; c < std::min (block.hostChannels, channelsPerBank); ++c)
            preCharacter.copyFrom (c, 0, block.wet, c, 0, block.numSamples);
}

void CharacterStage::saturate (const Block& block, float* frames, LinearSmoother& character,
                               float reductionDbSmoothed) noexcept
{
    const auto numSamples = block.numSamples;
    if (! block.bankActive)
    {
        // The ramp keeps its pace while the bank is idle. The amounts stay unwritten, which is
        // fine because endBlock returns early too.
        character.skip (oversamplingFactor * numSamples);
        return;
    }

    auto* amounts = characterAmount.getWritePointer (0);

    // Settled at silence, the frames stay untouched, but the amounts are still written so that
    // endBlock lets its gain glide back to one.
    if (! character.isRamping() && character.getCurrentValue() <= silentAmount)
    {
        std::fill (amounts, amounts + numSamples, character.getCurrentValue());
        return;
    }

    // More gain reduction drives the clipper harder: 9 dB gives 0.5, and from 14.4 dB on it stays
    // at 0.8.
    const auto grDrive = dsp::clamp (reductionDbSmoothed / 18.0f, 0.0f, 0.8f);
    const auto channels = std::min (block.hostChannels, channelsPerBank);

    // A steady amount above silence is the usual case: one shape for the whole block, and both
    // channels of two frames at a time in one register.
    if (channels == channelsPerBank && ! character.isRamping())
    {
        const auto amount = character.getTargetValue();
        std::fill (amounts, amounts + numSamples, amount);
        shapeSteadily (frames, bankLane, makeShape (amount, grDrive), oversamplingFactor * numSamples);
        return;
    }

    shape (frames, bankLane, character, amounts, oversamplingFactor * numSamples, channels, grDrive);
}

void CharacterStage::shapeSteadily (float* frames, int firstLane, const Shape& shape, int numOversampled) noexcept
{
    const SteadyShape steady { shape.drive, shape.bias, shape.tb,   shape.norm1, shape.w,    shape.norm2, shape.wA,
                               shape.wB,    shape.dryW, shape.wetW, shape.harm,  shape.hiW,  shape.s,
                               warmthLowpassCoefficient, warmthEnvelopeCoefficient, tb0, slope0, warmthDrive,
                               warmthBias };

    // Both halves start from the same channel pair; when storing, the first pair is kept and the
    // second goes to a throwaway array.
    auto lp = FourLanes::loadPairs (warmthLowpass.data(), warmthLowpass.data());
    auto env = FourLanes::loadPairs (warmthEnvelope.data(), warmthEnvelope.data());

#if TESK_EIGHT_LANES
    if (useEightLanes)
        avx::shapeFrames (steady, frames + firstLane, Oversampler::numLanes, numOversampled, lp, env);
    else
#endif
        plain::shapeFrames<FourLanes> (steady, frames + firstLane, Oversampler::numLanes, numOversampled, lp, env);

    // At s = 0 the scalar path leaves the warmth states alone as well, so both paths hand on the
    // same history.
    if (shape.s > 0.0f)
    {
        std::array<float, 2> unused {};
        lp.storePairs (warmthLowpass.data(), unused.data());
        env.storePairs (warmthEnvelope.data(), unused.data());
    }
}

void CharacterStage::shape (float* frames, int firstLane, LinearSmoother& character, float* amounts,
                            int numOversampled, int channels, float grDrive) noexcept
{
    constexpr auto stride = Oversampler::numLanes;
    Shape shape {};
    // No amount above silence equals -1, so the first audible sample builds a shape; later ones
    // rebuild it only on a change.
    auto previousAmount = -1.0f;

    for (int j = 0; j < numOversampled; ++j)
    {
        const auto c = character.next();

        // The last oversampled step stands for its base-rate sample: with a factor of eight, j = 7
        // fills amounts[0].
        if (j % oversamplingFactor == oversamplingFactor - 1)
            amounts[j / oversamplingFactor] = c;

        if (c <= silentAmount)
            continue;

        if (c != previousAmount)
        {
            shape = makeShape (c, grDrive);
            previousAmount = c;
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            auto& sample = frames[stride * j + firstLane + ch];
            const auto x = sample;
            const auto y1 = (rationalTanh (shape.drive * x + shape.bias) - shape.tb) / shape.norm1;
            const auto y2 = rationalTanh (shape.w * y1) / shape.norm2;
            const auto sat = x * shape.dryW + (y1 * shape.wA + y2 * shape.wB) * shape.wetW;

            if (shape.s > 0.0f)
            {
                auto& lp = warmthLowpass[static_cast<size_t> (ch)];
                auto& env = warmthEnvelope[static_cast<size_t> (ch)];
                lp = warmthLowpassCoefficient * lp + (1.0f - warmthLowpassCoefficient) * sat;
                env = warmthEnvelopeCoefficient * env + (1.0f - warmthEnvelopeCoefficient) * std::abs (lp);
                const auto e3 = dsp::clamp01 (3.0f * env);
                // With unit slope at zero, subtracting lp leaves only the curve's bending, which
                // is the harmonic content, limited to 0.2 either way.
                const auto h =
                    dsp::clamp ((rationalTanh (warmthDrive * lp + warmthBias) - tb0) / slope0 - lp, -0.2f, 0.2f);
                // At s = 1 the low part is lifted by 1.11 to 1.18, the top reached once env is
                // 1/3, and the remainder above it is scaled by 0.8.
                sample = ((0.11f + 0.07f * e3) * shape.s + 1.0f) * lp + (sat - lp) * shape.hiW + h * shape.harm;
            }
            else
            {
                sample = sat;
            }
        }
    }
}

void CharacterStage::endBlock (const Block& block) noexcept
{
    if (! block.bankActive)
        return;

    const auto channels = std::min (block.hostChannels, channelsPerBank);
    const auto* amounts = characterAmount.getReadPointer (0);
    auto* const* wet = block.wet.getArrayOfWritePointers();
    const auto* const* pre = preCharacter.getArrayOfReadPointers();
    const auto channelCount = static_cast<float> (channels);

    for (int i = 0; i < block.numSamples; ++i)
    {
        auto msPost = 0.0f;
        auto msPre = 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            msPost += wet[c][i] * wet[c][i];
            msPre += pre[c][i] * pre[c][i];
        }
        msPost /= channelCount;
        msPre /= channelCount;

        dsp::onePole (compPowerPost, msPost, powerCoefficient);
        dsp::onePole (compPowerPre, msPre, powerCoefficient);

        // Never a boost: only a share of the rise the saturation caused is taken back.
        auto targetGain = 1.0f;
        // With the character off or almost no input the target stays at one, since a ratio of tiny
        // powers says little.
        if (amounts[i] > silentAmount && compPowerPre > 1e-9f)
        {
            // A power ratio of 4 is a rise of 6 dB; 3.6 dB of it is taken back, a gain of about
            // 0.66. The 18 dB cap limits the cut to 10.8 dB.
            const auto ratio = (compPowerPost + 1e-10f) / (compPowerPre + 1e-10f);
            const auto riseDb = 10.0f * std::log10 (std::max (ratio, 1.0f));
            targetGain = std::pow (10.0f, -compensationShare * std::min (riseDb, maxCompensatedRiseDb) / 20.0f);
        }

        dsp::onePole (compGain, targetGain, gainCoefficient);
        for (int c = 0; c < channels; ++c)
            wet[c][i] *= compGain;
    }
}
