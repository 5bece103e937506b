#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace render
{
struct ReadWatch;

// The sample rates the plug-in is run at: from telephone speech to high-resolution masters.
inline constexpr double lowestSampleRate = 8000.0;
inline constexpr double highestSampleRate = 384000.0;

// The formats the renderer reads and writes: WAV, AIFF and FLAC.
class AudioFormats
{
public:
    AudioFormats();

    juce::AudioFormat& wav();
    juce::AudioFormatManager& manager() { return formats; }

private:
    juce::AudioFormatManager formats;
};

// An input file opened for reading, with the checks that turn a damaged file into an error
// instead of silence in the output.
class InputAudio
{
public:
    // Fails with the cause (no file name) when the file is missing, empty, not one of the formats,
    // has more than two channels, an unsupported rate or no samples.
    static juce::Result open (AudioFormats& formats, const juce::File& file, std::unique_ptr<InputAudio>& opened);

    ~InputAudio();

    juce::AudioFormat& getFormat() const noexcept { return format; }
    const juce::AudioFormatReader& getReader() const noexcept { return *reader; }
    int getNumChannels() const noexcept { return static_cast<int> (reader->numChannels); }
    double getSampleRate() const noexcept { return reader->sampleRate; }
    juce::int64 getLengthInSamples() const noexcept { return reader->lengthInSamples; }

    // Reads `numSamples` from `start` into the beginning of `buffer`; fails when the file ends
    // before the length its header declares.
    juce::Result read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples);

private:
    InputAudio (juce::AudioFormat& format, std::unique_ptr<juce::AudioFormatReader> reader,
                std::shared_ptr<ReadWatch> watch);

    juce::AudioFormat& format;
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::shared_ptr<ReadWatch> watch;
};

// Writes float blocks into an audio writer; integer files get each sample rounded to their own
// depth, so that a sample read from such a file and written back unchanged keeps its value.
class SampleWriter
{
public:
    SampleWriter (std::unique_ptr<juce::AudioFormatWriter> writer, int maxBlockSize);

    bool write (const juce::AudioBuffer<float>& buffer, int start, int numSamples);

    // Completes the file (its header, for most formats).
    void close() { writer.reset(); }

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<std::vector<int>> integers;
};

struct OutputFormat
{
    juce::AudioFormat* format = nullptr;
    int bitsPerSample = 0;
};

// The input's format at the input's bit depth, or the nearest deeper one the format can write;
// 32-bit float WAV when `asFloat`.
OutputFormat chooseOutputFormat (AudioFormats& formats, const InputAudio& input, bool asFloat);

// An output whose name ends in another format's extension would mislead every program that
// opens it; fails with the cause.
juce::Result checkOutputName (AudioFormats& formats, const OutputFormat& output, const juce::File& file);

// The name a result gets in an output folder: the input's name, with ".wav" when the format changes.
juce::String outputNameFor (const juce::File& input, const OutputFormat& output);

juce::String describeEncoding (const OutputFormat& output);
} // namespace render
