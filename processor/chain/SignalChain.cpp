/*
 * Takes a block through both banks side by side and crossfades their shares into the host's
 * buffer. The banks compress first, then pass their character stages around one shared
 * oversampler; the VOICE tail, the dry mixes and the output stage follow. The host's buffer keeps
 * its input until that last stage overwrites it, and the mode fade held there decides in the next
 * block which bank may idle.
 */
#include "processor/chain/SignalChain.h"

#include "processor/dsp/DspHelpers.h"

namespace
{
// Sums squares over all channels; BlockDriver divides by samples times channels to get mean power.
// Samples 0.5 and -0.5 on one channel give 0.5 here and 0.25 there.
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

constexpr auto voiceBank = static_cast<size_t> (ChainSettings::voiceBank);
constexpr auto pulseBank = static_cast<size_t> (ChainSettings::pulseBank);

// Where a bank's two channels sit among the shared oversampler's lanes.
constexpr int firstLaneOf (size_t bank)
{
    return static_cast<int> (bank) * CharacterStage::channelsPerBank;
}
static_assert (firstLaneOf (SignalChain::numBanks) == Oversampler::numLanes);
} // namespace

// The order must match the bank constants: a bank's own index picks its voicings, while its place
// in the array picks its settings and its lanes.
SignalChain::SignalChain() noexcept : banks { Bank { ChainSettings::voiceBank }, Bank { ChainSettings::pulseBank } } {}

void SignalChain::prepare (double sampleRate, int maxBlockSize, const Settings& first)
{
    const StageSpec stage { sampleRate, maxBlockSize };

    oversampler.prepare (maxBlockSize);
    // The delays take whole samples, so the oversampler must be prepared before this is read, and
    // the banks and output stage after it.
    latency = static_cast<int> (std::round (oversampler.getLatencyInSamples()));

    for (size_t b = 0; b < numBanks; ++b)
        banks[b].prepare ({ stage, latency }, first.banks[b]);
    voice.prepare (stage, first.voice);
    output.prepare ({ stage, latency, first.mode, first.bypassed });
}

SignalChain::Reading SignalChain::process (juce::AudioBuffer<float>& buffer, const Settings& settings) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numChannels = std::min (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();

    // An empty block moves no ramp or fade, and its channel count of 0 tells BlockDriver to leave
    // the meters alone.
    if (numChannels <= 0 || numSamples <= 0)
        return {};

    Reading reading;
    reading.numChannels = numChannels;
    reading.inputEnergy = energy (buffer, numChannels, numSamples);

    for (size_t b = 0; b < numBanks; ++b)
        banks[b].setTargets (settings.banks[b]);

    // Must come before moveModeFade: in the block where the fade lands on the new mode, its
    // earlier samples still hold some of the old bank, which therefore has to stay active.
    const auto voiceActive = updateBankActivity (settings);

    // Both banks listen in every block, heard or not, so either is ready the moment it is heard.
    Bank::compress (banks, buffer, numChannels, numSamples);
    for (auto& bank : banks)
        dsp::sanitise (bank.wet(), numChannels, numSamples);

    const auto fadeBeforeLastSample = output.moveModeFade (settings.mode, numSamples);
    // With the fade at 0.25 and readings of 4 and 8 dB, the meter gets 3 + 2 = 5 dB.
    reading.gainReductionDb = (1.0f - fadeBeforeLastSample) * banks[voiceBank].compressor().gainReductionDb()
                              + fadeBeforeLastSample * banks[pulseBank].compressor().gainReductionDb();

    runCharacter (buffer.getNumChannels(), numSamples);
    for (auto& bank : banks)
        dsp::sanitise (bank.wet(), numChannels, numSamples);

    // Works on the VOICE wet buffer before the dry mix, so the dry share never passes through the
    // tail.
    voice.process (banks[voiceBank].wet(), voiceActive, settings.voice, numChannels, numSamples);

    for (auto& bank : banks)
        bank.mixWithDry (numChannels, numSamples);

    reading.outputEnergy = output.process (
        buffer,
        { { &banks[voiceBank].wet(), &banks[pulseBank].wet() }, voice.auditionWeights(), voice.auditionSignal() },
        settings.bypassed, numChannels, numSamples);
    return reading;
}

bool SignalChain::updateBankActivity (const Settings& settings) noexcept
{
    const auto mode = settings.mode;
    const auto modeFade = output.modeFade();

    // LISTEN and DELTA need the VOICE chain even while PULSE is heard.
    const auto& deEsser = settings.voice.deEsser;
    const auto auditionIdle = ! deEsser.listen && ! deEsser.delta && ! voice.isAuditioning();
    // A bank idles only when mode and fade both stand exactly at the other end, which moveModeFade
    // makes reachable by ending the fade on the mode itself. After a switch from 0 to 1, both
    // banks run until the fade is 1.
    const auto voiceWanted = mode != 1.0f || modeFade != 1.0f;
    const auto voiceActive = auditionIdle ? voiceWanted : true;
    const auto pulseActive = mode != 0.0f || modeFade != 0.0f;

    // Has to precede setActive, since isActive still tells how the last block left the bank.
    if (voiceActive && ! banks[voiceBank].isActive())
        voice.restart();
    banks[voiceBank].setActive (voiceActive);
    banks[pulseBank].setActive (pulseActive);

    return voiceActive;
}

void SignalChain::runCharacter (int hostChannels, int numSamples) noexcept
{
    for (auto& bank : banks)
        bank.beginCharacter (hostChannels, numSamples);

    // The idle bank goes through the oversampler too, so its filters are ready when it is heard.
    auto& voiceWet = banks[voiceBank].wet();
    auto& pulseWet = banks[pulseBank].wet();
    auto* frames = oversampler.processUp ({ voiceWet.getReadPointer (0), voiceWet.getReadPointer (1),
                                            pulseWet.getReadPointer (0), pulseWet.getReadPointer (1) },
                                          numSamples);

    // Each bank works on its own lanes of the shared frames: PULSE starts at lane 2 and steps four
    // values per frame.
    for (size_t bank = 0; bank < numBanks; ++bank)
        banks[bank].saturate ({ frames + firstLaneOf (bank), Oversampler::numLanes }, hostChannels, numSamples);

    oversampler.processDown ({ voiceWet.getWritePointer (0), voiceWet.getWritePointer (1), pulseWet.getWritePointer (0),
                               pulseWet.getWritePointer (1) },
                             numSamples);

    for (auto& bank : banks)
        bank.endCharacter (hostChannels, numSamples);
}
