#include "processor/host/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "tools/offline/FactoryPresets.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace
{
// Fixed-point text that does not depend on the host's C locale.
std::string fixed (double value, int decimals)
{
    char text[64];
    const auto result = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::fixed, decimals);
    return { text, result.ptr };
}

void writeLine (const std::string& line)
{
    std::fputs ((line + "\n").c_str(), stderr);
    std::fflush (stderr);
}
} // namespace

TESKDynamicsAudioProcessor::TESKDynamicsAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", makeLayout())
{
    for (int index = 0; index < ParameterBinding::numParameters; ++index)
        cells[static_cast<size_t> (index)] = parameters.getRawParameterValue (ParameterBinding::parameterIdOf (index));
}

ParameterBinding::Values TESKDynamicsAudioProcessor::readValues() const noexcept
{
    ParameterBinding::Values values;
    for (size_t index = 0; index < values.size(); ++index)
        values[index] = cells[index]->load();
    return values;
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

    if (input != output)
        return false;

    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

void TESKDynamicsAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;
    driver.prepare (sampleRate, maximumExpectedSamplesPerBlock, ParameterBinding::chainSettings (readValues()));
    publishMeters();

    writeLatencyReport (driver.chain().exactLatency());
    setLatencySamples (driver.chain().latencySamples());
}

void TESKDynamicsAudioProcessor::writeLatencyReport (double exactLatency) const
{
    const std::string product = "TESK " TESK_VERSION_STRING;
    const auto reportedLatency = driver.chain().latencySamples();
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
    driver.process (buffer, ParameterBinding::chainSettings (readValues(), hostBypassed));
    publishMeters();
}

void TESKDynamicsAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypassed = true;
    processBlock (buffer, midi);
    hostBypassed = false;
}

void TESKDynamicsAudioProcessor::publishMeters() noexcept
{
    const auto& meters = driver.meters();
    gainReductionDb.store (meters.gainReductionDb);
    inputLevelDb.store (meters.inputLevelDb);
    outputLevelDb.store (meters.outputLevelDb);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TESKDynamicsAudioProcessor();
}
