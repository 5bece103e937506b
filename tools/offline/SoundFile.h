#pragma once

#include "tools/offline/StagedFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace render
{
// The compressed formats, read and written through libsndfile (which decodes and encodes them
// through libvorbis, libopus, mpg123 and LAME).
enum class CompressedType
{
    vorbis,
    opus,
    mp3
};

// Decodes an Ogg Vorbis, Opus or MP3 file as float samples; the framework's readers read the rest.
class SoundFileReader final : public juce::AudioFormatReader
{
public:
    // Empty when libsndfile does not read the file as one of the compressed formats, or (with
    // `damage` set to the cause) when it is one of them but its length cannot be known.
    static std::unique_ptr<SoundFileReader> open (const juce::File& file, CompressedType& type, juce::String& damage);
    ~SoundFileReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    // Set once a read came back short of the length the file declared.
    bool endedEarly() const noexcept { return shortRead; }

private:
    explicit SoundFileReader (SNDFILE* file);

    SNDFILE* file;
    juce::int64 position = 0;
    std::vector<float> interleaved;
    bool shortRead = false;
};

// Encodes float samples into a staged file as Ogg Vorbis, Opus or MP3 at a bit rate.
class SoundFileWriter
{
public:
    // Fails with the cause when the encoder does not take the rate, channels or bit rate.
    static std::unique_ptr<SoundFileWriter> open (StagedFile& staged, CompressedType type, double sampleRate,
                                                  int numChannels, int bitrateKbps, juce::String& error);
    ~SoundFileWriter();

    bool write (const juce::AudioBuffer<float>& buffer, int start, int numSamples);
    // Completes the stream; false when the last frames could not be written.
    bool close();

    struct Output;

private:
    SoundFileWriter (std::unique_ptr<Output> output, SNDFILE* file, int numChannels);

    std::unique_ptr<Output> output;
    SNDFILE* file;
    int channels;
    std::vector<float> interleaved;
};
} // namespace render
