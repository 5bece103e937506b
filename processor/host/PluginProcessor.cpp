/*
 * Joins the host to the signal chain and reports latency and levels back. Preparation stores the
 * block limit that playback relies on: processBlock feeds the chain pieces no longer than that
 * limit, and each piece's reading is smoothed into atomic meter values for the editor. Programs
 * are a second way in, where an index picks a preset that is applied to the parameters.
 * prepareToPlay has to run before processBlock, which gives silence until then.
 */
#include "processor/host/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "processor/dsp/DspHelpers.h"
#include "tools/offline/FactoryPresets.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
constexpr double meterSeconds = 0.15;
// In decibels this floor is 10 * log10(1e-10) = -100, the value the level meters are reset to, and
// it keeps silence from reaching the logarithm as zero.
constexpr float meterPowerFloor = 1e-10f;

// Fixed-point text that does not depend on the host's C locale.
std::string fixed (double value, int decimals)
{
    char text[64];
    const auto result = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::fixed, decimals);
    // std::to_chars writes no terminating zero, so the string is built from the range that ends at
    // result.ptr.
    return { text, result.ptr };
}

void writeLine (const std::string& line)
{
    std::fputs ((line + "\n").c_str(), stderr);
    std::fflush (stderr);
}
} // namespace

// Members are initialised in the order the class declares them, not the order of this list, so
// parameters must be declared before chain, which is built from it.
TESKDynamicsAudioProcessor::TESKDynamicsAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", makeLayout()), chain (parameters)
{
}

const juce::String TESKDynamicsAudioProcessor::getName() const
{
    return "TESK Dynamics";
}

juce::AudioProcessorParameter* TESKDynamicsAudioProcessor::getBypassParameter() const
{
    const auto hostBypassesThroughIt = wrapperType == wrapperType_VST3 || wrapperType == wrapperType_AudioUnit
                                       || wrapperType == wrapperType_AudioUnitv3;
    return hostBypassesThroughIt ? parameters.getParameter (ParameterIds::globalBypass) : nullptr;
}

int TESKDynamicsAudioProcessor::getNumPrograms()
{
    // Program 0 is the default, so ten factory presets would give eleven programs, 0 to 10.
    return wrapperType == wrapperType_VST3 ? 1 + static_cast<int> (render::factoryPresets().size()) : 1;
}

int TESKDynamicsAudioProcessor::getCurrentProgram()
{
    return currentProgram.load();
}

void TESKDynamicsAudioProcessor::setCurrentProgram (int index)
{
    // Where the program has no name there is nothing for a host to offer, so nothing to apply.
    if (! juce::isPositiveAndBelow (index, getNumPrograms()) || getProgramName (index).isEmpty())
        return;

    // The index is stored before the preset is applied, so a host that asks while the parameters
    // are changing already gets the new program. Program 3 is factoryPresets()[2], because program
    // 0 takes the empty Preset.
    currentProgram.store (index);
    const auto preset = index == 0 ? render::Preset {} : render::factoryPresets()[static_cast<size_t> (index - 1)];
    render::applyPreset (*this, preset);
}

const juce::String TESKDynamicsAudioProcessor::getProgramName (int index)
{
    // VST3 and LV2 hosts list the programs as the factory preset menu, where a blank entry looks
    // broken; other hosts keep the empty name they have always been given.
    const auto listedAsPreset = wrapperType == wrapperType_VST3 || wrapperType == wrapperType_LV2;
    if (! listedAsPreset || ! juce::isPositiveAndBelow (index, getNumPrograms()))
        return {};
    return index == 0 ? juce::String ("Default") : render::factoryPresets()[static_cast<size_t> (index - 1)].name;
}

juce::AudioProcessorEditor* TESKDynamicsAudioProcessor::createEditor()
{
    return new TESKDynamicsAudioProcessorEditor (*this);
}

bool TESKDynamicsAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    // Mono to mono and stereo to stereo pass; mono to stereo is refused here.
    if (input != output)
        return false;

    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

void TESKDynamicsAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;
    // A limit of at least 1 marks the processor as prepared and keeps the piece loop in
    // processBlock advancing.
    maxBlockSize = std::max (1, maximumExpectedSamplesPerBlock);

    chain.prepare (sampleRate, maxBlockSize);

    gainReductionDb.store (0.0f);
    // The smoothed powers are cleared with the published levels, or the first block would blend
    // with the previous run.
    meterPowerIn = meterPowerOut = 0.0f;
    inputLevelDb.store (-100.0f);
    outputLevelDb.store (-100.0f);

    writeLatencyReport (chain.exactLatency());
    setLatencySamples (chain.latencySamples());
}

// Needs a prepared chain and the new sample rate. The error is reported minus exact: 60 samples
// for an exact 60.4 gives -0.4, and 60 samples at 48000 Hz read as 1.250 ms.
void TESKDynamicsAudioProcessor::writeLatencyReport (double exactLatency) const
{
    const std::string product = "TESK " TESK_VERSION_STRING;
    const auto reportedLatency = chain.latencySamples();
    const auto latency = std::to_string (reportedLatency);

    writeLine (product + " LATENCY AUDIT: sample rate=" + fixed (currentSampleRate, 1)
               + " Hz; exact oversampling=" + fixed (exactLatency, 6) + " samples; rounded/reported=" + latency
               + " samples; rounding error=" + fixed (reportedLatency - exactLatency, 6)
               + " samples; host receives setLatencySamples(" + latency + ")");
    writeLine (product + " reported oversampling latency: " + latency + " samples ("
               + fixed (reportedLatency * 1000.0 / currentSampleRate, 3) + " ms)");
}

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
        processPiece (buffer, chain.readSwitches (hostBypassed));
        return;
    }

    // Hosts may hand over more than they announced. The work buffers hold maxBlockSize samples,
    // so the block goes through in pieces of that size, as if the host had sent those; a view
    // of at most two channels keeps its channel pointers in the buffer's own space.
    const auto channels = std::min (buffer.getNumChannels(), 2);
    // With a limit of 512, a block of 1200 samples runs as 512, 512 and 176. The switches are read
    // again for each piece, so a change can take effect between pieces.
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, start,
                                        std::min (maxBlockSize, numSamples - start));
        processPiece (piece, chain.readSwitches (hostBypassed));
    }
}

void TESKDynamicsAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypassed = true;
    processBlock (buffer, midi);
    // Without this reset, the next ordinary block would be treated as bypassed too.
    hostBypassed = false;
}

void TESKDynamicsAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer,
                                               const SignalChain::Switches& switches) noexcept
{
    auto reading = chain.process (buffer, switches);
    // The meters keep their last values here, and updateMeters is spared a division by zero
    // channels.
    if (reading.numChannels == 0)
        return;

    // A bypassed plug-in reduces nothing, however the bypass arrived, so the needle rests.
    if (switches.bypassed)
        reading.gainReductionDb = 0.0f;
    updateMeters (reading, buffer.getNumSamples());
}

void TESKDynamicsAudioProcessor::updateMeters (const SignalChain::Reading& reading, int numSamples) noexcept
{
    const auto meterCoefficient = dsp::onePoleCoefficient (meterSeconds, std::max (currentSampleRate, 1.0));
    // Raising the per-sample coefficient to the block length makes the decay independent of how
    // the audio is cut: two pieces of 256 at equal power move the meter as far as one of 512.
    const auto k = static_cast<float> (dsp::exact::powInteger (meterCoefficient, numSamples));
    const auto count = static_cast<double> (numSamples * reading.numChannels);

    meterPowerIn = k * meterPowerIn + (1.0f - k) * static_cast<float> (reading.inputEnergy / count);
    meterPowerOut = k * meterPowerOut + (1.0f - k) * static_cast<float> (reading.outputEnergy / count);

    // The factor is 10 because these are powers, not amplitudes: a mean power of 0.01 reads -20
    // dB.
    inputLevelDb.store (10.0f * dsp::log10Of (std::max (meterPowerIn, meterPowerFloor)));
    outputLevelDb.store (10.0f * dsp::log10Of (std::max (meterPowerOut, meterPowerFloor)));
    gainReductionDb.store (reading.gainReductionDb);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TESKDynamicsAudioProcessor();
}
