/*
 * Runs the audio for each host block: both compressor banks, the oversampled character stages, the
 * VOICE bank's resonance suppressor and de-esser, and the output mix with bank crossfade and
 * bypass. processBlock cuts large blocks into pieces, and processPiece takes each piece through
 * the stages in a fixed order. The stages hand audio on through the dry and wet buffers, and the
 * crossfade and audition weights through buffers of their own that runOutput reads. Fades,
 * smoothers, delays and meter powers carry over from piece to piece.
 */
#include "processor/PluginProcessor.h"

#include "processor/DspHelpers.h"

#include <cmath>

namespace
{
constexpr double bypassRampSeconds = 0.012;
constexpr double meterSeconds = 0.15;
constexpr double modeFadeSeconds = 0.035;
// The floor keeps log10 away from zero; silence reads 10 * log10 (1e-10) = -100 dB.
constexpr float meterPowerFloor = 1e-10f;
constexpr float modeFadeEndDistance = 1e-6f;

// What is not audio becomes silence before the next stage squares or filters it.
void sanitise (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        for (int i = 0; i < numSamples; ++i)
            if (! dsp::isAudio (samples[i]))
                samples[i] = 0.0f;
    }
}

// Returns a plain sum over samples and channels; updateMeters divides it into a mean. The sum is
// kept in double so that small squares are not lost in a long block.
double energy (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    auto sum = 0.0;
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* samples = buffer.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
            if (dsp::isAudio (samples[i])) // one bad sample must not leave the meter stuck
                sum += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);
    }
    return sum;
}
} // namespace

void TESKDynamicsAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();

    // Before preparation there is nothing to process with.
    if (maxBlockSize <= 0)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    if (numSamples <= maxBlockSize)
    {
        // The switches are read once per piece, so a parameter that changes meanwhile cannot split
        // the stages of one piece.
        processPiece (buffer, readSwitches());
        return;
    }

    // Hosts may hand over more than they announced. The work buffers hold maxBlockSize samples,
    // so the block goes through in pieces of that size, as if the host had sent those; a view
    // of at most two channels keeps its channel pointers in the buffer's own space.
    const auto channels = std::min (buffer.getNumChannels(), 2);
    // With maxBlockSize 512, a block of 1200 samples goes through as 512, 512 and 176. The piece
    // refers to the host's memory without copying, so results land directly in the host's buffer.
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, start,
                                        std::min (maxBlockSize, numSamples - start));
        processPiece (piece, readSwitches());
    }
}

// Either route counts as bypass: the plug-in's own parameter, or the flag processBlockBypassed
// holds while it runs.
TESKDynamicsAudioProcessor::BlockSwitches TESKDynamicsAudioProcessor::readSwitches() const noexcept
{
    const auto& voice = bankParams[ParameterIds::voiceBank];
    return { modeParam->load(), dsp::isOn (voice.deessListen->load()), dsp::isOn (voice.deessDelta->load()),
             hostBypassed || dsp::isOn (bypassParam->load()) };
}

void TESKDynamicsAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, const BlockSwitches& switches) noexcept
{
    // Denormal numbers, as in decaying filter tails, are flushed to zero for the length of this
    // call, since they can be very slow to compute.
    const juce::ScopedNoDenormals noDenormals;

    const auto numChannels = std::min (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();

    if (numChannels <= 0 || numSamples <= 0)
        return;

    // The input has to be measured here, because runOutput later writes over the same buffer.
    const auto inputEnergy = energy (buffer, numChannels, numSamples);

    std::array<BankSnapshot, numBanks> snapshots;
    // Smoother targets and compressor settings must be in place before the stages below use them.
    snapshotParameters (snapshots);

    // This looks at the crossfade before runDetection moves it, so a bank stays active through the
    // piece in which its fade ends and rests from the next one.
    const auto voiceActive = updateBankActivity (switches);

    const auto gainReduction = runDetection (buffer, snapshots, switches.mode, numChannels, numSamples);
    for (auto& wet : wetBuffers)
        sanitise (wet, numChannels, numSamples);

    runCharacter (buffer.getNumChannels(), numSamples);
    for (auto& wet : wetBuffers)
        sanitise (wet, numChannels, numSamples);

    runVoiceStages (voiceActive, switches, numChannels, numSamples);

    const auto outputEnergy = runOutput (buffer, switches.bypassed, numChannels, numSamples);

    // A bypassed plug-in reduces nothing, however the bypass arrived, so the needle rests.
    updateMeters (inputEnergy, outputEnergy, switches.bypassed ? 0.0f : gainReduction, numChannels, numSamples);
}

// The whole chain still runs while the host bypasses, so filters, delays and detectors stay
// current and the change is faded in runOutput rather than switched. The flag is lowered again
// afterwards, so the next ordinary block fades back.
void TESKDynamicsAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypassed = true;
    processBlock (buffer, midi);
    hostBypassed = false;
}

void TESKDynamicsAudioProcessor::snapshotParameters (std::array<BankSnapshot, numBanks>& snapshots) noexcept
{
    for (size_t bank = 0; bank < numBanks; ++bank)
    {
        const auto& cells = bankParams[bank];
        snapshots[bank].compressor = Compressor::Settings::read (cells);

        auto& smoothers = bankSmoothers[bank];
        // Only targets are set here; the gains move later as the stages step the smoothers. Mix
        // and character are percentages, so 75 becomes 0.75.
        smoothers.inputGain.setTarget (dsp::dbToGain (cells.input->load()));
        smoothers.outputGain.setTarget (dsp::dbToGain (cells.output->load()));
        smoothers.mix.setTarget (cells.mix->load() / 100.0f);
        smoothers.character.setTarget (cells.character->load() / 100.0f);
    }
}

bool TESKDynamicsAudioProcessor::updateBankActivity (const BlockSwitches& switches) noexcept
{
    const auto mode = switches.mode;

    // LISTEN and DELTA need the VOICE chain even while PULSE is heard.
    const auto auditionIdle = ! switches.listen && ! switches.delta && ! deEsser.isAuditioning();
    // VOICE is unheard only when the mode is 1 and the fade has fully arrived there. Just after a
    // switch from 0 to 1 the fade is still 0, so both banks are active until it ends.
    const auto voiceWanted = mode != 1.0f || modeFade != 1.0f;
    const auto voiceActive = auditionIdle ? voiceWanted : true;
    const auto pulseActive = mode != 0.0f || modeFade != 0.0f;

    // A bank that wakes is cleared of the state it went to rest with, which belongs to older
    // audio. The test needs the previous flag, so the flag is updated only afterwards.
    if (voiceActive && ! bankActive[ParameterIds::voiceBank])
        resetVoiceChain();
    bankActive[ParameterIds::voiceBank] = voiceActive;

    // PULSE has only a character stage to reset; the suppressor and the de-esser work on the VOICE
    // bank alone.
    if (pulseActive && ! bankActive[ParameterIds::pulseBank])
        characterStages[ParameterIds::pulseBank].reset();
    bankActive[ParameterIds::pulseBank] = pulseActive;

    return voiceActive;
}

// The compressors are left out because they run in every piece and so hold no stale state.
void TESKDynamicsAudioProcessor::resetVoiceChain() noexcept
{
    characterStages[ParameterIds::voiceBank].reset();
    resonanceSuppressor.reset();
    deEsser.reset();
}

float TESKDynamicsAudioProcessor::runDetection (const juce::AudioBuffer<float>& buffer,
                                                const std::array<BankSnapshot, numBanks>& snapshots, float mode,
                                                int numChannels, int numSamples) noexcept
{
    // Both banks listen in every block, heard or not, so either is ready the moment it is heard.
    for (size_t bank = 0; bank < numBanks; ++bank)
        compressors[bank].process ({ buffer, dryBuffers[bank], wetBuffers[bank], numChannels, numSamples },
                                   snapshots[bank].compressor, bankSmoothers[bank].inputGain);

    const auto fadeBeforeLastSample = moveModeFade (mode, numSamples);
    // The needle follows the crossfade too. At a fade of 0.25, with VOICE reducing 4 dB and PULSE
    // 8 dB, it shows 0.75 * 4 + 0.25 * 8 = 5 dB.
    return (1.0f - fadeBeforeLastSample) * compressors[0].gainReductionDb()
           + fadeBeforeLastSample * compressors[1].gainReductionDb();
}

// Moves the bank crossfade sample by sample and returns where it stood before the last sample,
// which is where the banks' last readings meet.
float TESKDynamicsAudioProcessor::moveModeFade (float mode, int numSamples) noexcept
{
    // The coefficient is the share of the old value kept per sample: with 0.9, a fade from 0
    // towards 1 goes 0.1, then 0.19.
    const auto modeCoefficient = dsp::onePoleCoefficient (modeFadeSeconds, currentSampleRate);
    auto* modeFades = modeFadeBuffer.getWritePointer (0);
    auto fadeBeforeLastSample = modeFade;

    for (int i = 0; i < numSamples; ++i)
    {
        fadeBeforeLastSample = modeFade;
        if (modeFade != mode)
        {
            const auto next = modeCoefficient * modeFade + (1.0f - modeCoefficient) * mode;

            // In float the one-pole stalls short of 1 (about 86 dB away at 48 kHz) and takes
            // seconds to creep to 0; ending it there lets the bank that is no longer heard go idle.
            modeFade = next == modeFade || std::abs (mode - next) < modeFadeEndDistance ? mode : next;
        }
        // The buffer holds the fade after each step, which runOutput applies to the same sample.
        // It has to be filled even when nothing moves, or runOutput would use old weights.
        modeFades[i] = modeFade;
    }

    return fadeBeforeLastSample;
}

void TESKDynamicsAudioProcessor::runCharacter (int hostChannels, int numSamples) noexcept
{
    const std::array<CharacterStage::Block, numBanks> blocks { {
        { wetBuffers[0], hostChannels, numSamples, bankActive[0] },
        { wetBuffers[1], hostChannels, numSamples, bankActive[1] },
    } };

    // The stages run in a fixed order: beginBlock on the wet buffers, up, saturate on the
    // oversampled frames, down into the same wet buffers, then endBlock. Both channels of both
    // banks are passed to the oversampler even for mono, so the wet buffers must have two
    // channels.
    for (size_t bank = 0; bank < numBanks; ++bank)
        characterStages[bank].beginBlock (blocks[bank]);

    // The idle bank goes through the oversampler too, so its filters are ready when it is heard.
    auto* frames = oversampler.processUp ({ wetBuffers[0].getReadPointer (0), wetBuffers[0].getReadPointer (1),
                                            wetBuffers[1].getReadPointer (0), wetBuffers[1].getReadPointer (1) },
                                          numSamples);

    // Saturation takes the compressor's smoothed reduction, so runDetection has to come first in
    // the same piece.
    for (size_t bank = 0; bank < numBanks; ++bank)
        characterStages[bank].saturate (blocks[bank], frames, bankSmoothers[bank].character,
                                        compressors[bank].state.reductionDbSmoothed);

    oversampler.processDown ({ wetBuffers[0].getWritePointer (0), wetBuffers[0].getWritePointer (1),
                               wetBuffers[1].getWritePointer (0), wetBuffers[1].getWritePointer (1) },
                             numSamples);

    for (size_t bank = 0; bank < numBanks; ++bank)
        characterStages[bank].endBlock (blocks[bank]);
}

void TESKDynamicsAudioProcessor::runVoiceStages (bool voiceActive, const BlockSwitches& switches, int numChannels,
                                                 int numSamples) noexcept
{
    // runOutput reads the audition weights in every piece. Zeroing them here keeps weights from an
    // earlier piece from replacing part of the output.
    if (! voiceActive)
    {
        // Nothing is auditioned while the VOICE chain rests.
        if (! auditionWeightBuffer.hasBeenCleared())
            auditionWeightBuffer.clear (0, 0, numSamples);
        return;
    }

    auto& wet = wetBuffers[ParameterIds::voiceBank];

    const auto& cells = bankParams[ParameterIds::voiceBank];

    // The de-esser works on what the suppressor leaves. Cleaning up in between keeps one bad
    // sample from entering the de-esser's filters and staying in their state.
    resonanceSuppressor.process (wet, numChannels, numSamples, ResonanceSuppressor::Settings::read (cells));
    sanitise (wet, numChannels, numSamples);

    // Besides changing the wet signal, this is given the audition weight and audition audio
    // buffers that runOutput blends in.
    deEsser.process (wet, numChannels, numSamples, DeEsserSettings::read (cells, switches.listen, switches.delta),
                     { auditionWeightBuffer, auditionBuffer });
    sanitise (wet, numChannels, numSamples);
}

double TESKDynamicsAudioProcessor::runOutput (juce::AudioBuffer<float>& buffer, bool bypassed, int numChannels,
                                              int numSamples) noexcept
{
    const auto bypassTarget = bypassed ? 1.0f : 0.0f;
    // At 48 kHz the ramp is 0.012 * 48000 = 576 samples, so each step is 1/576. The lower bound of
    // one sample keeps the step at 1 or less, even at a sample rate of zero.
    const auto bypassStep = static_cast<float> (1.0 / std::max (bypassRampSeconds * currentSampleRate, 1.0));
    const auto* modeFades = modeFadeBuffer.getReadPointer (0);
    const auto* auditionWeights = auditionWeightBuffer.getReadPointer (0);
    auto* const* host = buffer.getArrayOfWritePointers();
    auto outputEnergy = 0.0;

    auto& voice = bankSmoothers[ParameterIds::voiceBank];
    auto& pulse = bankSmoothers[ParameterIds::pulseBank];
    auto* const* dryDelayV = dryDelays[0].getArrayOfWritePointers();
    auto* const* dryDelayP = dryDelays[1].getArrayOfWritePointers();
    const auto* const* dryV = dryBuffers[0].getArrayOfReadPointers();
    const auto* const* dryP = dryBuffers[1].getArrayOfReadPointers();
    const auto* const* wetV = wetBuffers[0].getArrayOfReadPointers();
    const auto* const* wetP = wetBuffers[1].getArrayOfReadPointers();
    const auto* const* audition = auditionBuffer.getArrayOfReadPointers();
    auto* const* rawDelay = bypassDelay.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        // Smoothers advance once per sample, outside the channel loop. Inside it, stereo would run
        // them at double speed and give the channels different gains.
        const auto mixV = voice.mix.next();
        const auto mixP = pulse.mix.next();
        const auto outV = voice.outputGain.next();
        const auto outP = pulse.outputGain.next();
        const auto f = modeFades[i];
        const auto a = auditionWeights[i];
        // The slot after the write position is the oldest in the ring, so the delay is
        // dryDelayLength - 1 samples: with length 4, a sample written at step 0 is read at step 3.
        // The two dry delays and the bypass delay share this position and stay aligned.
        const auto r = (dryDelayWritePos + 1) % dryDelayLength;

        for (int c = 0; c < numChannels; ++c)
        {
            const auto dV = dryDelayV[c][r];
            const auto dP = dryDelayP[c][r];
            dryDelayV[c][dryDelayWritePos] = dryV[c][i];
            dryDelayP[c][dryDelayWritePos] = dryP[c][i];

            // Each bank mixes wet with delayed dry and applies its output gain, then the crossfade
            // weights add up to 1. With wet 0.5, dry 0.3, mix 0.5 and gain 2, VOICE gives 0.8, and
            // at a fade of 0.25 it contributes 0.6.
            auto y = (wetV[c][i] * mixV + dV * (1.0f - mixV)) * outV * (1.0f - f)
                     + (wetP[c][i] * mixP + dP * (1.0f - mixP)) * outP * f;

            // The weight only lowers the normal output; the audition sample is added as it stands,
            // so its own weighting must already be in the buffer.
            if (a != 0.0f)
                y = y * (1.0f - a) + audition[c][i];

            const auto raw = rawDelay[c][r];
            // The host's sample must be stored before the output overwrites it further down.
            rawDelay[c][dryDelayWritePos] = host[c][i];

            // A non-finite result falls back to the delayed input for this sample.
            if (! std::isfinite (y))
                y = raw;

            auto out = y;
            // At full bypass the delayed input passes through unchanged, with no arithmetic that
            // could round it.
            if (bypassFade >= 1.0f)
                out = raw;
            else if (bypassFade > 0.0f)
                out = raw * bypassFade + y * (1.0f - bypassFade);

            // The delayed input itself may be non-finite; a host never gets such a sample from us.
            if (! std::isfinite (out))
                out = 0.0f;

            host[c][i] = out;
            if (dsp::isAudio (out)) // the dry path carries what the source sent, audio or not
                outputEnergy += static_cast<double> (out) * static_cast<double> (out);
        }

        dryDelayWritePos = r;
        // The fade moves after the channel loop, so both channels use the same value. The clamp
        // limits the move to one step and lets the last one land exactly on the target.
        bypassFade = dsp::clamp01 (bypassFade + dsp::clamp (bypassTarget - bypassFade, -bypassStep, bypassStep));
    }

    return outputEnergy;
}

void TESKDynamicsAudioProcessor::updateMeters (double inputEnergy, double outputEnergy, float gainReduction,
                                               int numChannels, int numSamples) noexcept
{
    const auto meterCoefficient = dsp::onePoleCoefficient (meterSeconds, std::max (currentSampleRate, 1.0));
    // Raising the per-sample coefficient to the block length makes the meter's speed independent
    // of block size: for a steady level, one block of 512 decays like two of 256.
    const auto k = std::pow (meterCoefficient, static_cast<float> (numSamples));
    // processPiece returns early without channels or samples, so this is never zero.
    const auto count = static_cast<double> (numSamples * numChannels);

    meterPowerIn = k * meterPowerIn + (1.0f - k) * static_cast<float> (inputEnergy / count);
    meterPowerOut = k * meterPowerOut + (1.0f - k) * static_cast<float> (outputEnergy / count);

    // These are mean-power levels: a constant 1.0 settles at 0 dB, a full-scale sine at about -3
    // dB.
    inputLevelDb.store (10.0f * std::log10 (std::max (meterPowerIn, meterPowerFloor)));
    outputLevelDb.store (10.0f * std::log10 (std::max (meterPowerOut, meterPowerFloor)));
    gainReductionDb.store (gainReduction);
}
