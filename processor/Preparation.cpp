/*
 * Brings the processor to rest for a sample rate and block size. Fades and smoothers start at the
 * parameters' current values, so playback does not open with a ramp. The oversampler is prepared
 * before its latency is read, and that latency, rounded, sizes the dry and bypass delays and is
 * what the host is told. The same figures go to stderr as two lines of text.
 */
#include "processor/PluginProcessor.h"

#include "processor/DspHelpers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
constexpr double characterRampSeconds = 0.02;

using dsp::dbToGain;
using dsp::isOn;

// Fixed-point text that does not depend on the host's C locale.
std::string fixed (double value, int decimals)
{
    char text[64];
    // to_chars writes no terminating zero, so the string is built from the range that ends at
    // result.ptr. For example, 48000 with one decimal gives 48000.0.
    const auto result = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::fixed, decimals);
    return { text, result.ptr };
}

void writeLine (const std::string& line)
{
    std::fputs ((line + "\n").c_str(), stderr);
    std::fflush (stderr);
}
} // namespace

void TESKDynamicsAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;

    modeFade = currentValue (ParameterIds::mode);
    gainReductionDb.store (0.0f);
    bypassFade = isOn (currentValue (ParameterIds::globalBypass)) ? 1.0f : 0.0f;
    meterPowerIn = meterPowerOut = 0.0f;
    inputLevelDb.store (-100.0f);
    outputLevelDb.store (-100.0f);

    // A host that announces zero samples still gets buffers of one sample.
    maxBlockSize = std::max (1, maximumExpectedSamplesPerBlock);
    bankActive = { true, true };
    const StageSpec stage { sampleRate, maxBlockSize };

    for (size_t bank = 0; bank < numBanks; ++bank)
        compressors[bank].prepare ({ stage, compressorVoicings[bank] });

    const auto levelRamp = dsp::rampSamples (dsp::levelRampSeconds, sampleRate);
    // The ramp is counted in oversampled steps: with a factor of 8, 0.02 s is passed as 0.16 s at
    // the host's rate.
    const auto characterRamp = dsp::rampSamples (characterRampSeconds * CharacterStage::oversamplingFactor, sampleRate);

    // These flags reuse memory that is already large enough and leave the contents unspecified, so
    // a block must write the buffer before reading it.
    modeFadeBuffer.setSize (1, maxBlockSize, false, false, true);
    auditionWeightBuffer.setSize (1, maxBlockSize, false, false, true);
    auditionBuffer.setSize (2, maxBlockSize, false, false, true);

    for (size_t bank = 0; bank < numBanks; ++bank)
    {
        wetBuffers[bank].setSize (2, maxBlockSize, false, false, true);
        dryBuffers[bank].setSize (2, maxBlockSize, false, false, true);

        const juce::String prefix = ParameterIds::bankPrefixes[bank];
        // The joined identifier is a temporary that lives until currentValue returns, so the raw
        // pointer stays valid for the call.
        const auto bankValue = [&] (const char* baseId) { return currentValue ((prefix + baseId).toRawUTF8()); };

        auto& smoothers = bankSmoothers[bank];
        smoothers.inputGain.reset (levelRamp);
        smoothers.inputGain.setCurrentAndTarget (dbToGain (bankValue (ParameterIds::base::input)));
        smoothers.outputGain.reset (levelRamp);
        smoothers.outputGain.setCurrentAndTarget (dbToGain (bankValue (ParameterIds::base::output)));
        smoothers.mix.reset (levelRamp);
        smoothers.mix.setCurrentAndTarget (bankValue (ParameterIds::base::mix) / 100.0f);
        smoothers.character.reset (characterRamp);
        smoothers.character.setCurrentAndTarget (bankValue (ParameterIds::base::character) / 100.0f);

        // The last value is the bank's first channel in the shared oversampler: 0 for the first
        // bank, channelsPerBank for the second.
        characterStages[bank].prepare (
            { stage, characterVoicings[bank], static_cast<int> (bank) * CharacterStage::channelsPerBank });
    }

    oversampler.prepare (maxBlockSize);

    const auto exactLatency = static_cast<double> (oversampler.getLatencyInSamples());
    reportedLatency = static_cast<int> (std::round (exactLatency));
    writeLatencyReport (exactLatency);

    // One slot more than the delay, so even zero latency leaves a line of one sample.
    dryDelayLength = std::max (0, reportedLatency) + 1;
    for (auto& delay : dryDelays)
    {
        // setSize alone may leave old samples in the line, which would be heard at the next start.
        delay.setSize (2, dryDelayLength);
        delay.clear();
    }
    // The new line may be shorter than the last, and an old position could lie past its end.
    dryDelayWritePos = 0;

    deEsser.prepare ({ stage, isOn (currentValue (ParameterIds::voiceDeessListen)),
                       isOn (currentValue (ParameterIds::voiceDeessDelta)) });
    resonanceSuppressor.prepare (stage);

    bypassDelay.setSize (2, dryDelayLength);
    bypassDelay.clear();

    setLatencySamples (reportedLatency);
}

void TESKDynamicsAudioProcessor::writeLatencyReport (double exactLatency) const
{
    const std::string product = "TESK " TESK_VERSION_STRING;
    const auto latency = std::to_string (reportedLatency);

    writeLine (product + " LATENCY AUDIT: sample rate=" + fixed (currentSampleRate, 1)
               + " Hz; exact oversampling=" + fixed (exactLatency, 6) + " samples; rounded/reported=" + latency
               + " samples; rounding error=" + fixed (reportedLatency - exactLatency, 6)
               + " samples; host receives setLatencySamples(" + latency + ")");
    writeLine (product + " reported oversampling latency: " + latency + " samples ("
               + fixed (reportedLatency * 1000.0 / currentSampleRate, 3) + " ms)");
}
