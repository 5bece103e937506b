#include "processor/chain/BlockDriver.h"

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/ExactMath.h"

#include <cmath>

namespace
{
constexpr double meterSeconds = 0.15;
constexpr float meterPowerFloor = 1e-10f;
} // namespace

void BlockDriver::prepare (double newSampleRate, int newMaxBlockSize, const ChainSettings& first)
{
    maxBlockSize = std::max (1, newMaxBlockSize);
    meterCoefficient = dsp::onePoleCoefficient (meterSeconds, std::max (newSampleRate, 1.0));

    signalChain.prepare (newSampleRate, maxBlockSize, first);

    meterPowerIn = meterPowerOut = 0.0f;
    meterReadings = {};
}

void BlockDriver::process (juce::AudioBuffer<float>& buffer, const ChainSettings& settings) noexcept
{
    const auto numSamples = buffer.getNumSamples();

    if (maxBlockSize <= 0)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    if (numSamples <= maxBlockSize)
    {
        processPiece (buffer, settings);
        return;
    }

    // Hosts may hand over more than they announced. The work buffers hold maxBlockSize samples,
    // so the block goes through in pieces of that size, as if the host had sent those; a view
    // of at most two channels keeps its channel pointers in the buffer's own space.
    const auto channels = std::min (buffer.getNumChannels(), 2);
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, start,
                                        std::min (maxBlockSize, numSamples - start));
        processPiece (piece, settings);
    }
}

void BlockDriver::processPiece (juce::AudioBuffer<float>& piece, const ChainSettings& settings) noexcept
{
    auto reading = signalChain.process (piece, settings);
    if (reading.numChannels == 0)
        return;

    // A bypassed plug-in reduces nothing, however the bypass arrived, so the needle rests.
    if (settings.bypassed)
        reading.gainReductionDb = 0.0f;
    updateMeters (reading, piece.getNumSamples());
}

void BlockDriver::updateMeters (const SignalChain::Reading& reading, int numSamples) noexcept
{
    const auto k = static_cast<float> (dsp::exact::powInteger (static_cast<double> (meterCoefficient), numSamples));
    const auto count = static_cast<double> (numSamples * reading.numChannels);

    meterPowerIn = k * meterPowerIn + (1.0f - k) * static_cast<float> (reading.inputEnergy / count);
    meterPowerOut = k * meterPowerOut + (1.0f - k) * static_cast<float> (reading.outputEnergy / count);

    meterReadings.inputLevelDb = 10.0f * dsp::log10Of (std::max (meterPowerIn, meterPowerFloor));
    meterReadings.outputLevelDb = 10.0f * dsp::log10Of (std::max (meterPowerOut, meterPowerFloor));
    meterReadings.gainReductionDb = reading.gainReductionDb;
}
