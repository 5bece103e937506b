#pragma once

#include "tests/TestSignals.h"
#include "tools/offline/AudioFiles.h"
#include "tools/render/RenderApp.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

// A scratch folder for the renderer's tests, with helpers to write and read audio files in it and
// to run the renderer as its command line would.
class RenderFixture : public testing::Test
{
protected:
    struct Run
    {
        int status = -1;
        std::string out;
        std::string err;
    };

    struct Decoded
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 0.0;
        int bitsPerSample = 0;
        bool isFloat = false;
        juce::String formatName;
    };

    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tesk-render-test-" + juce::String::toHexString (juce::Random().nextInt64()));
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    Run run (const juce::String& commandLine, const std::atomic<bool>* cancel = nullptr) const
    {
        auto arguments = juce::StringArray::fromTokens (commandLine, " ", "\"");
        arguments.removeEmptyStrings();
        std::ostringstream out;
        std::ostringstream err;
        // The processor's own latency lines go to the process's standard error; kept out of the log.
        testing::internal::CaptureStderr();
        const auto status = render::runRenderer (arguments, folder, { out, err, false }, cancel);
        testing::internal::GetCapturedStderr();
        return { status, out.str(), err.str() };
    }

    juce::File writeAudio (const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate,
                           int bitsPerSample) const
    {
        const auto target = file (name);
        render::AudioFormats formats;
        auto* format = formats.manager().findFormatForFileExtension (target.getFileExtension());
        auto stream = std::make_unique<juce::FileOutputStream> (target);
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
            stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), bitsPerSample, {}, 0));
        if (writer == nullptr)
            ADD_FAILURE() << "cannot write " << name;
        else
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        return target;
    }

    static Decoded readAudio (const juce::File& source)
    {
        render::AudioFormats formats;
        std::unique_ptr<juce::AudioFormatReader> reader (formats.manager().createReaderFor (source));
        Decoded decoded;
        if (reader == nullptr)
        {
            ADD_FAILURE() << "cannot read " << source.getFullPathName();
            return decoded;
        }
        decoded.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&decoded.audio, 0, decoded.audio.getNumSamples(), 0, true, true);
        decoded.sampleRate = reader->sampleRate;
        decoded.bitsPerSample = static_cast<int> (reader->bitsPerSample);
        decoded.isFloat = reader->usesFloatingPointData;
        decoded.formatName = reader->getFormatName();
        return decoded;
    }

    // The whole file, to compare before and after; empty when there is no file. A vector, since
    // comparing two empty MemoryBlocks hands null pointers to memcmp.
    static std::vector<char> contents (const juce::File& source)
    {
        juce::MemoryBlock data;
        source.loadFileAsData (data);
        const auto* bytes = static_cast<const char*> (data.getData());
        return { bytes, bytes + data.getSize() };
    }

    // Temporary files the renderer left behind anywhere in the scratch folder.
    juce::StringArray leftovers() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.part", juce::File::findFiles))
            names.add (entry.getFile().getFileName());
        return names;
    }

    // Where the two buffers first differ, or nothing when they are identical bit for bit.
    static std::string firstDifference (const juce::AudioBuffer<float>& actual,
                                        const juce::AudioBuffer<float>& expected)
    {
        if (actual.getNumChannels() != expected.getNumChannels() || actual.getNumSamples() != expected.getNumSamples())
            return "shape " + std::to_string (actual.getNumChannels()) + "x" + std::to_string (actual.getNumSamples())
                   + " instead of " + std::to_string (expected.getNumChannels()) + "x"
                   + std::to_string (expected.getNumSamples());
        for (int c = 0; c < actual.getNumChannels(); ++c)
            for (int i = 0; i < actual.getNumSamples(); ++i)
                if (actual.getSample (c, i) != expected.getSample (c, i))
                    return "channel " + std::to_string (c) + " sample " + std::to_string (i) + ": "
                           + std::to_string (actual.getSample (c, i)) + " instead of "
                           + std::to_string (expected.getSample (c, i));
        return {};
    }

    // Drum hits over noise, the right channel quieter than the left so a swap would show.
    static juce::AudioBuffer<float> programme (int channels, int samples, double sampleRate)
    {
        auto audio = testing_signals::drumHits (channels, samples, sampleRate, static_cast<int> (sampleRate / 5), 0.7f);
        const auto hiss = testing_signals::noise (channels, samples, 0.05f, 3);
        for (int c = 0; c < channels; ++c)
        {
            audio.addFrom (c, 0, hiss, c, 0, samples);
            audio.applyGain (c, 0, samples, c == 0 ? 1.0f : 0.6f);
        }
        return audio;
    }

    // The processor rendered in memory as a host plays it, in blocks of `blockSize`; without
    // `keepLatency` the host output is advanced by the reported latency, with the input followed
    // by that many zeros.
    static juce::AudioBuffer<float> hostRender (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                                const std::function<void (TESKDynamicsAudioProcessor&)>& configure,
                                                bool keepLatency, int* latency = nullptr)
    {
        TESKDynamicsAudioProcessor processor;
        if (configure)
            configure (processor);
        testing_signals::prepareQuietly (processor, sampleRate, blockSize, input.getNumChannels());

        const auto skip = keepLatency ? 0 : processor.getLatencySamples();
        if (latency != nullptr)
            *latency = processor.getLatencySamples();

        juce::AudioBuffer<float> padded (input.getNumChannels(), input.getNumSamples() + skip);
        padded.clear();
        for (int c = 0; c < input.getNumChannels(); ++c)
            padded.copyFrom (c, 0, input, c, 0, input.getNumSamples());

        const auto rendered = testing_signals::render (processor, padded, blockSize);
        juce::AudioBuffer<float> result (input.getNumChannels(), input.getNumSamples());
        for (int c = 0; c < input.getNumChannels(); ++c)
            result.copyFrom (c, 0, rendered, c, skip, input.getNumSamples());
        return result;
    }

    juce::File folder;
};
