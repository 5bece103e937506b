/*
 * Carries one bank's signal through two buffers: the gained input lands in dryBuffer, the
 * compressor reads that and fills wetBuffer, the character stage works on wetBuffer, and the
 * delayed dry signal is blended back into it. Each block needs setTargets and setActive first,
 * then compress, beginCharacter, saturate, endCharacter and mixWithDry in that order, as later
 * steps read what earlier ones left. The input ramp advances in compress, the mix and output ramps
 * in mixWithDry, so a skipped step also holds its ramps back.
 */
#include "processor/chain/Bank.h"

#include "processor/dsp/DspHelpers.h"

Bank::Bank (int bankIndex) noexcept : index (bankIndex) {}

void Bank::prepare (const Spec& spec, const Settings& first)
{
    const auto& stage = spec.stage;
    const auto voicing = static_cast<size_t> (index);

    compressorStage.prepare ({ stage, compressorVoicings[voicing] });
    character.prepare ({ stage, characterVoicings[voicing], first.character });

    const auto levelRamp = dsp::rampSamples (dsp::levelRampSeconds, stage.sampleRate);
    for (auto* ramp : { &inputGainRamp, &outputGainRamp, &mixRamp })
        ramp->reset (levelRamp);
    inputGainRamp.setCurrentAndTarget (dsp::dbToGain (first.inputDb));
    outputGainRamp.setCurrentAndTarget (dsp::dbToGain (first.outputDb));
    mixRamp.setCurrentAndTarget (first.mix);

    // The last argument lets a smaller block size reuse the memory already held; old samples are
    // not cleared, as compress writes each block afresh.
    wetBuffer.setSize (CharacterStage::channelsPerBank, stage.maxBlockSize, false, false, true);
    dryBuffer.setSize (CharacterStage::channelsPerBank, stage.maxBlockSize, false, false, true);
    dryDelayLine.prepare (spec.latencySamples);
    // Standing active, the bank does not reset its character stage again on the first setActive
    // (true).
    active = true;
}

void Bank::startAt (const Settings& first) noexcept
{
    character.startAt (first.character);
    inputGainRamp.setCurrentAndTarget (dsp::dbToGain (first.inputDb));
    outputGainRamp.setCurrentAndTarget (dsp::dbToGain (first.outputDb));
    mixRamp.setCurrentAndTarget (first.mix);
}

void Bank::setTargets (const Settings& settings) noexcept
{
    inputGainRamp.setTarget (dsp::dbToGain (settings.inputDb));
    outputGainRamp.setTarget (dsp::dbToGain (settings.outputDb));
    mixRamp.setTarget (settings.mix);
    character.setAmount (settings.character);
    compressorStage.setBlockSettings (settings.compressor);
}

void Bank::setActive (bool shouldBeActive) noexcept
{
    // Only the step from idle to heard resets; doing so in every active block would wipe the
    // stage's state at each block's start.
    if (shouldBeActive && ! active)
        character.reset();
    active = shouldBeActive;
}

void Bank::compress (std::array<Bank, numBanks>& banks, const juce::AudioBuffer<float>& input, int numChannels,
                     int numSamples) noexcept
{
    // Both dry buffers must be filled before the joint call below, which reads the two together.
    for (auto& bank : banks)
        bank.gainInput (input, numChannels, numSamples);
    static_assert (numBanks == 2);
    Compressor::processTogether<2> (
        { &banks[0].compressorStage, &banks[1].compressorStage },
        { Compressor::Block { banks[0].dryBuffer, banks[0].wetBuffer, numChannels, numSamples },
          Compressor::Block { banks[1].dryBuffer, banks[1].wetBuffer, numChannels, numSamples } });
}

void Bank::gainInput (const juce::AudioBuffer<float>& input, int numChannels, int numSamples) noexcept
{
    const auto* const* in = input.getArrayOfReadPointers();
    auto* const* dry = dryBuffer.getArrayOfWritePointers();

    if (inputGainRamp.isRamping())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // One step per sample, shared by the channels: stepping inside the channel loop would
            // give left and right different gains and end a stereo ramp early.
            const auto g = inputGainRamp.next();
            for (int c = 0; c < numChannels; ++c)
                dry[c][i] = in[c][i] * g;
        }
    }
    else
    {
        // A steady gain, the usual case, whole channels at a time.
        const auto g = inputGainRamp.getTargetValue();
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                dry[c][i] = in[c][i] * g;
    }
}

CharacterStage::Block Bank::characterBlock (int hostChannels, int numSamples) noexcept
{
    // The flag is the one setActive left, so that call has to come before beginCharacter.
    return { wetBuffer, hostChannels, numSamples, active };
}

void Bank::beginCharacter (int hostChannels, int numSamples) noexcept
{
    character.beginBlock (characterBlock (hostChannels, numSamples));
}

void Bank::saturate (const OversampledLanes& lanes, int hostChannels, int numSamples) noexcept
{
    // The compressor's reading drives the saturation harder as it reduces more.
    character.saturate (characterBlock (hostChannels, numSamples), lanes, compressorStage.reading());
}

void Bank::endCharacter (int hostChannels, int numSamples) noexcept
{
    character.endBlock (characterBlock (hostChannels, numSamples));
}

void Bank::mixWithDry (int numChannels, int numSamples) noexcept
{
    // Delays the dry buffer in place, so it must wait until compress has read the undelayed
    // samples; it runs even at full mix, which keeps the delay's history unbroken.
    dryDelayLine.process (dryBuffer, numChannels, numSamples);

    auto* const* wet = wetBuffer.getArrayOfWritePointers();
    const auto* const* delayedDry = dryBuffer.getArrayOfReadPointers();

    // One moving ramp sends both through the per-sample loop. With mix 0.25, output gain 2, wet
    // 0.8 and dry 0.4, a sample becomes (0.2 + 0.3) * 2 = 1.0.
    if (mixRamp.isRamping() || outputGainRamp.isRamping())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto mix = mixRamp.next();
            const auto out = outputGainRamp.next();
            for (int c = 0; c < numChannels; ++c)
                wet[c][i] = (wet[c][i] * mix + delayedDry[c][i] * (1.0f - mix)) * out;
        }
        return;
    }

    // Steady knobs, the usual case: the same products, whole channels at a time.
    const auto mix = mixRamp.getTargetValue();
    const auto out = outputGainRamp.getTargetValue();
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            wet[c][i] = (wet[c][i] * mix + delayedDry[c][i] * (1.0f - mix)) * out;
}
