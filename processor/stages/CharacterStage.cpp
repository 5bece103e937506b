/*
 * Shapes one bank's oversampled audio with a tanh-based clipper and a warmth section, then turns
 * the result down by part of the power it gained. Each block copies the dry signal first,
 * saturates the oversampled frames in place, and finally compares the down-sampled result with
 * that copy. The ramped amount selects the curve and is recorded once per base-rate sample, so the
 * last phase knows which samples were processed. Filter memories, smoothed powers and the gain
 * carry over between blocks, which is why the phases must run once each and in order.
 */
#include "processor/stages/CharacterStage.h"

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/ExactMath.h"
#include "processor/dsp/FastMath.h"
#include "processor/dsp/arch/KernelSet.h"

#include <algorithm>
#include <cmath>

namespace
{
// At or below this amount samples leave the saturation untouched and count as needing no
// compensation.
constexpr float silentAmount = 0.0001f;
// The amount ramps at the oversampled rate over this long.
constexpr double amountRampSeconds = 0.02;
constexpr double compensationPowerSeconds = 0.18;
constexpr double compensationGainSeconds = 0.12;
constexpr double warmthEnvelopeSeconds = 0.035;
constexpr float compensationShare = 0.6f; // of the level rise taken back
// With the share above, the deepest cut asked for is 0.6 * 18 = 10.8 dB, a gain of about 0.29.
constexpr float maxCompensatedRiseDb = 18.0f;
constexpr float warmthBias = 0.19f;
constexpr float warmthDrive = 1.45f;

using Shape = CharacterStage::Shape;

float tanhOf (float x) noexcept
{
    return static_cast<float> (dsp::exact::tanh (static_cast<double> (x)));
}

#include "processor/stages/CharacterShaping.inc"
} // namespace

void CharacterStage::prepare (const Spec& spec)
{
    const auto sampleRate = spec.stage.sampleRate;
    voicing = spec.voicing;
    // The ramp steps once per oversampled frame, so its length is scaled by the factor: 0.02 s at
    // 48 kHz is 7680 steps.
    character.reset (dsp::rampSamples (amountRampSeconds * oversamplingFactor, sampleRate));
    kernels = dsp::arch::kernelSet();

    // Contents are left undefined here, since an active block writes both buffers before endBlock
    // reads them.
    preCharacter.setSize (channelsPerBank, spec.stage.maxBlockSize, false, false, true);
    characterAmount.setSize (1, spec.stage.maxBlockSize, false, false, true);

    const auto oversampledRate = oversamplingFactor * sampleRate;
    // One-pole coefficient for the corner at the oversampled rate: 1150 Hz at 8 * 48 kHz gives exp
    // (-0.0188), about 0.981.
    warmthLowpassCoefficient = static_cast<float> (dsp::exact::exp (
        -2.0 * juce::MathConstants<double>::pi * static_cast<double> (voicing.warmthCornerHz) / oversampledRate));
    warmthEnvelopeCoefficient = dsp::onePoleCoefficient (warmthEnvelopeSeconds, oversampledRate);
    powerCoefficient = dsp::onePoleCoefficient (compensationPowerSeconds, sampleRate);
    gainCoefficient = dsp::onePoleCoefficient (compensationGainSeconds, sampleRate);
    // The value and slope at zero input of tanh (warmthDrive * x + warmthBias), about 0.188 and
    // 1.40. They depend on constants alone, so makeShape only copies or inverts them.
    tb0 = tanhOf (warmthBias);
    slope0 = warmthDrive * (1.0f - tb0 * tb0);

    character.setCurrentAndTarget (spec.amount);
    reset();
    // reset() leaves these alone so that a returning bank keeps its loudness match; a fresh start
    // has to clear them here.
    compPowerPre = compPowerPost = 0.0f;
    compGain = 1.0f;
}

void CharacterStage::reset() noexcept
{
    warmthLowpass = {};
    warmthEnvelope = {};
}

CharacterStage::Shape CharacterStage::makeShape (float c, float grDrive) const noexcept
{
    Shape shape {};
    // The clipper's amount stops at 0.45, while the warmth fades in from 0.4 to 1 along a
    // smoothstep: c = 0.4 gives s = 0, 0.7 gives 0.5 and 1 gives 1. High amounts therefore add
    // warmth rather than more clipping.
    const auto cd = std::min (c, 0.45f);
    const auto u = dsp::clamp01 ((c - 0.4f) / 0.6f);
    shape.s = u * u * (3.0f - 2.0f * u);
    // For VOICE at cd = 0.45 the drive is 1 + 13 * 0.2025 = 3.63, and a full grDrive of 0.8
    // multiplies it by 1.36 to about 4.94.
    shape.drive = (1.0f + grDrive * cd) * (1.0f + voicing.driveCurvature * cd * cd);
    // The second clipping stage enters only above cd = 0.35. At the 0.45 cap v is about 0.154, so
    // w reaches about 2.08 and the wet part splits 0.9 to 0.1 between wA and wB.
    const auto v = dsp::clamp01 ((cd - 0.35f) / 0.65f);
    shape.w = 1.0f + 7.0f * v;
    shape.bias = voicing.bias * cd;
    shape.tb = tanhOf (shape.bias);
    const auto norm1 = std::max (0.15f, tanhOf (shape.drive));
    const auto norm2 = tanhOf (shape.w);
    const auto wA = 1.0f - 0.65f * v;
    const auto wB = 0.65f * v;
    const auto wetW = cd / (1.0f + 0.18f * cd);
    shape.inverseNorm1 = 1.0f / norm1;
    shape.wetA = wA * wetW;
    shape.wetBOverNorm2 = wB * wetW / norm2;
    shape.dryW = 1.0f - cd;
    shape.lift = 1.0f + 0.11f * shape.s;
    shape.envelopeLift = 0.07f * shape.s;
    shape.harm = voicing.warmthHarmonics * shape.s;
    shape.hiW = 1.0f - 0.2f * shape.s;
    shape.lowpass = warmthLowpassCoefficient;
    shape.envelope = warmthEnvelopeCoefficient;
    shape.tb0 = tb0;
    shape.inverseSlope0 = 1.0f / slope0;
    shape.warmthDrive = warmthDrive;
    shape.warmthBias = warmthBias;
    return shape;
}

void CharacterStage::beginBlock (const Block& block) noexcept
{
    if (block.hostChannels == 1 && ! block.wet.hasBeenCleared())
        block.wet.clear (1, 0, block.numSamples);

    // The dry reference for the loudness comparison has to be taken now, because the wet buffer is
    // later overwritten with the saturated signal.
    if (block.bankActive)
        for (int c = 0; c < std::min (block.hostChannels, channelsPerBank); ++c)
            preCharacter.copyFrom (c, 0, block.wet, c, 0, block.numSamples);
}

void CharacterStage::saturate (const Block& block, const OversampledLanes& lanes, float reductionDbSmoothed) noexcept
{
    const auto numSamples = block.numSamples;
    if (! block.bankActive)
    {
        // The ramp keeps time while the bank is inactive, so the amount is where it should be when
        // the bank returns.
        character.skip (oversamplingFactor * numSamples);
        return;
    }

    auto* amounts = characterAmount.getWritePointer (0);

    if (! character.isRamping() && character.getCurrentValue() <= silentAmount)
    {
        // The audio stays as it is, but endBlock still reads these amounts; stale ones from an
        // earlier block could ask for compensation.
        std::fill (amounts, amounts + numSamples, character.getCurrentValue());
        return;
    }

    // 9 dB of reduction gives 0.5, and 14.4 dB or more gives the limit of 0.8.
    const auto grDrive = dsp::clamp (reductionDbSmoothed / 18.0f, 0.0f, 0.8f);
    const auto channels = std::min (block.hostChannels, channelsPerBank);

    // A steady amount above silence is the usual case: one shape for the whole block, and both
    // channels of two frames at a time in one register.
    if (channels == channelsPerBank && ! character.isRamping())
    {
        const auto amount = character.getTargetValue();
        std::fill (amounts, amounts + numSamples, amount);
        shapeSteadily (lanes, makeShape (amount, grDrive), oversamplingFactor * numSamples);
        return;
    }

    // A moving amount needs a new curve per frame, and a mono block must leave the second lane
    // alone, so both take the scalar path.
    shape (lanes, amounts, oversamplingFactor * numSamples, channels, grDrive);
}

void CharacterStage::shapeSteadily (const OversampledLanes& lanes, const Shape& shape, int numOversampled) noexcept
{
    // Each register holds two frames of two channels, so the two channels' memories are loaded
    // twice, side by side.
    auto lp = FourLanes::loadPairs (warmthLowpass.data(), warmthLowpass.data());
    auto env = FourLanes::loadPairs (warmthEnvelope.data(), warmthEnvelope.data());

    dsp::arch::run (kernels,
                    [&] (auto laneType) TESK_LANES_LAMBDA
                    {
                        using L = typename decltype (laneType)::type;
                        shapeFrames<L> (shape, lanes.first, lanes.stride, numOversampled, lp, env);
                    });

    // Without warmth the memories keep their old values, as in the scalar path. Otherwise the
    // first pair is kept and the second is discarded.
    if (shape.s > 0.0f)
    {
        std::array<float, 2> unused {};
        lp.storePairs (warmthLowpass.data(), unused.data());
        env.storePairs (warmthEnvelope.data(), unused.data());
    }
}

void CharacterStage::shape (const OversampledLanes& lanes, float* amounts, int numOversampled, int channels,
                            float grDrive) noexcept
{
    Shape shape {};
    // No audible amount is negative, so the first one always builds a shape.
    auto previousAmount = -1.0f;

    for (int j = 0; j < numOversampled; ++j)
    {
        // One step per frame, shared by the channels and taken even for silent frames, keeps the
        // ramp in step with skip() in inactive blocks.
        const auto c = character.next();

        // The last of each eight frames stands for the base-rate sample: j = 7 fills amounts[0], j
        // = 15 fills amounts[1]. This comes before the silence check so that silent samples are
        // recorded too.
        if (j % oversamplingFactor == oversamplingFactor - 1)
            amounts[j / oversamplingFactor] = c;

        if (c <= silentAmount)
            continue;

        if (c != previousAmount)
        {
            shape = makeShape (c, grDrive);
            previousAmount = c;
        }

        // The same kernel as the steady path, one sample of one channel at a time.
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& sample = lanes.first[lanes.stride * j + ch];
            const auto sat = clip (shape, OneLane { sample });

            // The envelope follows the low-passed signal just updated, and warm() takes both new
            // values, so the order of these steps matters.
            if (shape.s > 0.0f)
            {
                auto& lp = warmthLowpass[static_cast<size_t> (ch)];
                auto& env = warmthEnvelope[static_cast<size_t> (ch)];
                lp = warmthLowpassCoefficient * lp + (1.0f - warmthLowpassCoefficient) * sat.v;
                env = warmthEnvelopeCoefficient * env + (1.0f - warmthEnvelopeCoefficient) * std::abs (lp);
                sample = warm (shape, sat, OneLane { lp }, OneLane { env }).v;
            }
            else
            {
                sample = sat.v;
            }
        }
    }
}

void CharacterStage::endBlock (const Block& block) noexcept
{
    if (! block.bankActive)
        return;

    // The scratch arrays hold one run, so a block of 150 samples is handled as 64, 64 and 22.
    for (int start = 0; start < block.numSamples; start += runLength)
        compensateRun (block, start, std::min (runLength, block.numSamples - start));
}

void CharacterStage::compensateRun (const Block& block, int start, int length) noexcept
{
    using L = FourLanes;
    const auto channels = std::min (block.hostChannels, channelsPerBank);
    const auto* amounts = characterAmount.getReadPointer (0, start);
    auto* const* wet = block.wet.getArrayOfWritePointers();
    const auto* const* pre = preCharacter.getArrayOfReadPointers();
    const auto channelCount = static_cast<float> (channels);
    auto& ratios = compensationRun;

    // Each sample's mean squares, four samples at a time, then the two one-poles through them;
    // the tail that is not a whole group of four takes the same arithmetic one sample at a time.
    auto& powersPost = compensationPowerPost;
    auto& powersPre = compensationPowerPre;
    auto i = 0;
    for (; i + 4 <= length; i += 4)
    {
        auto msPost = L::fill (0.0f);
        auto msPre = L::fill (0.0f);
        for (int c = 0; c < channels; ++c)
        {
            const auto post = L::load (wet[c] + start + i);
            const auto before = L::load (pre[c] + start + i);
            msPost = msPost + post * post;
            msPre = msPre + before * before;
        }
        (msPost / L::fill (channelCount)).store (powersPost.data() + i);
        (msPre / L::fill (channelCount)).store (powersPre.data() + i);
    }
    for (; i < length; ++i)
    {
        auto msPost = 0.0f;
        auto msPre = 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            msPost += wet[c][start + i] * wet[c][start + i];
            msPre += pre[c][start + i] * pre[c][start + i];
        }
        powersPost[static_cast<size_t> (i)] = msPost / channelCount;
        powersPre[static_cast<size_t> (i)] = msPre / channelCount;
    }
    // Both powers use the same coefficient, so their ratio compares equal stretches of time. The
    // smoothed values replace the mean squares in place.
    for (size_t j = 0; j < static_cast<size_t> (length); ++j)
    {
        dsp::onePole (compPowerPost, powersPost[j], powerCoefficient);
        dsp::onePole (compPowerPre, powersPre[j], powerCoefficient);
        powersPost[j] = compPowerPost;
        powersPre[j] = compPowerPre;
    }

    // A ratio of 1 asks for no compensation, as silence and a dry character do.
    const auto one = L::fill (1.0f);
    i = 0;
    // The small offsets keep the quotient finite near silence, and a dry power of 1e-9 or less
    // gives 1 outright.
    for (; i + 4 <= length; i += 4)
    {
        const auto post = L::load (powersPost.data() + i);
        const auto before = L::load (powersPre.data() + i);
        const auto ratio = (post + L::fill (1e-10f)) / (before + L::fill (1e-10f));
        L::selectGreater (L::load (amounts + i), L::fill (silentAmount),
                          L::selectGreater (before, L::fill (1e-9f), ratio, one), one)
            .store (ratios.data() + i);
    }
    for (; i < length; ++i)
    {
        const auto j = static_cast<size_t> (i);
        ratios[j] = amounts[i] > silentAmount && powersPre[j] > 1e-9f
                        ? (powersPost[j] + 1e-10f) / (powersPre[j] + 1e-10f)
                        : 1.0f;
    }

    // Never a boost: only a share of the rise the saturation caused is taken back. A ratio of 1
    // or below is no rise (its logarithm is exactly 0) and keeps the ratio 1, so a run of them,
    // as at character 0, needs neither the logarithm nor the power.
    if (std::all_of (ratios.begin(), ratios.begin() + length, [] (float ratio) { return ratio <= 1.0f; }))
    {
        // A gain of 1 stepped towards 1 stays 1, and a sample times 1 is itself.
        if (compGain == 1.0f && gainCoefficient * compGain + (1.0f - gainCoefficient) * 1.0f == 1.0f)
            return;
        // Ratios below 1 must not be used as gains, or a loss of level would be deepened. With
        // targets of 1 an earlier cut glides back to unity.
        std::fill (ratios.begin(), ratios.begin() + length, 1.0f);
    }
    else
    {
        compensationGains (length);
    }

    // One gain for all channels keeps their balance. The powers were measured before this
    // multiplication, so the compensation never feeds back into its own measurement.
    for (size_t j = 0; j < static_cast<size_t> (length); ++j)
    {
        dsp::onePole (compGain, ratios[j], gainCoefficient);
        for (int c = 0; c < channels; ++c)
            wet[c][start + static_cast<int> (j)] *= compGain;
    }
}

void CharacterStage::compensationGains (int length) noexcept
{
    using L = FourLanes;
    auto& ratios = compensationRun;
    const auto one = L::fill (1.0f);
    // Rounded up to whole groups of eight for the widest kernels: 22 becomes 24. A full run of 64
    // is already a multiple, so the arrays are never overrun.
    const auto lanesLength = (length + 7) / 8 * 8;
    auto& rises = compensationRise;
    for (int i = 0; i < lanesLength; i += 4)
        L::max (L::load (ratios.data() + i), one).store (rises.data() + i);
    dsp::lanes::applyToRun (dsp::lanes::RunFunction::log10, rises.data(), lanesLength, kernels);
    // A power ratio of 4 is a rise of 6.02 dB; the exponent becomes -0.6 * 6.02 / 20 = -0.18, and
    // the gain about 0.66. The unclamped rise is stored as well, for the selection at the end.
    for (int i = 0; i < lanesLength; i += 4)
    {
        auto* lanes = rises.data() + i;
        const auto riseDb = L::fill (10.0f) * L::load (lanes);
        riseDb.store (lanes);
        (L::fill (-compensationShare) * L::clamp (riseDb, L::fill (0.0f), L::fill (maxCompensatedRiseDb))
         / L::fill (20.0f))
            .store (ratios.data() + i);
    }
    dsp::lanes::applyToRun (dsp::lanes::RunFunction::exp10, ratios.data(), lanesLength, kernels);
    // Samples without a rise get exactly 1 rather than a computed power, which lets compGain
    // settle at unity and the early return apply.
    for (int i = 0; i < length; i += 4)
        L::selectGreater (L::load (rises.data() + i), L::fill (0.0f), L::load (ratios.data() + i), one)
            .store (ratios.data() + i);
}
