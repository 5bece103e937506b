#pragma once

#include "tools/offline/Resampler.h"
#include "tools/offline/SoundFile.h"
#include "tools/offline/StagedFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <vector>

namespace render
{
struct ReadWatch;

// The sample rates the plug-in is run at: from telephone speech to high-resolution masters.
inline constexpr double lowestSampleRate = 8000.0;
inline constexpr double highestSampleRate = 384000.0;

// The file types the renderer reads and writes. The framework reads and writes WAV, AIFF and FLAC
// (with the checks that find a truncated file); libsndfile the compressed ones.
enum class FileType
{
    wav,
    aiff,
    flac,
    vorbis,
    opus,
    mp3
};

struct FileTypeInfo
{
    FileType type;
    const char* name;
    const char* extensions; // the first is the one results get
    bool compressed;
    // The bit rates a compressed type is written at, in kbit/s.
    int defaultKbps = 0;
    int lowestKbps = 0;
    int highestKbps = 0;
};

inline constexpr FileTypeInfo fileTypes[] = {
    { FileType::wav, "WAV", ".wav", false },
    { FileType::aiff, "AIFF", ".aiff .aif", false },
    { FileType::flac, "FLAC", ".flac", false },
    { FileType::vorbis, "Ogg Vorbis", ".ogg", true, 160, 64, 500 },
    { FileType::opus, "Opus", ".opus", true, 64, 6, 256 },
    { FileType::mp3, "MP3", ".mp3", true, 128, 32, 320 },
};

const FileTypeInfo& describeType (FileType type);
// By its extension, with or without the dot, in any case; empty for an extension of no known type.
std::optional<FileType> fileTypeForExtension (juce::String extension);
// ".wav .aiff .aif .flac .ogg .opus .mp3", for messages.
juce::String knownExtensions();

// The lossless formats the framework reads and writes: WAV, AIFF and FLAC.
class AudioFormats
{
public:
    AudioFormats();

    juce::AudioFormat& wav();
    juce::AudioFormat& formatFor (FileType losslessType);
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

    FileType getType() const noexcept { return type; }
    // The depth of a lossless file's samples; 0 for a compressed file.
    int getBitsPerSample() const noexcept;
    int getNumChannels() const noexcept { return static_cast<int> (reader->numChannels); }
    double getSampleRate() const noexcept { return reader->sampleRate; }
    juce::int64 getLengthInSamples() const noexcept { return reader->lengthInSamples; }

    // Reads `numSamples` from `start` into the beginning of `buffer`; fails when the file ends
    // before the length its header declares.
    juce::Result read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples);

private:
    InputAudio (FileType type, std::unique_ptr<juce::AudioFormatReader> reader, std::shared_ptr<ReadWatch> watch);

    FileType type;
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::shared_ptr<ReadWatch> watch;
};

// Writes float blocks into an audio writer; integer files get each sample rounded to their own
// depth, so that a sample read from such a file and written back unchanged keeps its value. With
// `dithered`, a sample that rounding would change gets triangular dither of one step either side
// first, so that the rounding error is a steady hiss instead of distortion that follows the
// signal; the dither is the same on every run.
class SampleWriter
{
public:
    SampleWriter (std::unique_ptr<juce::AudioFormatWriter> writer, int maxBlockSize, bool dithered = false);

    bool write (const juce::AudioBuffer<float>& buffer, int start, int numSamples);

    // Completes the file (its header, for most formats).
    void close() { writer.reset(); }

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<std::vector<int>> integers;
    bool dithered;
    juce::uint64 ditherState = 0x9e3779b97f4a7c15ULL;
};

struct OutputFormat
{
    FileType type = FileType::wav;
    int bitsPerSample = 0;   // lossless types; 32 in WAV is float
    int bitrateKbps = 0;     // compressed types
    bool dithered = false;   // integer types of 24 bits or fewer, unless --no-dither
    double sampleRate = 0.0; // the file's
    double sourceRate = 0.0; // the rate it is rendered at, the input's

    bool isCompressed() const { return describeType (type).compressed; }
    bool isResampled() const { return sampleRate != sourceRate; }
};

// What the command line asks of a result.
struct OutputWishes
{
    std::optional<FileType> type; // else the input's
    bool asFloat = false;         // 32-bit float WAV
    std::optional<int> bitrateKbps;
    bool noDither = false;
    std::optional<double> sampleRate; // else the input's
};

// The rates a type is written at: all of them (empty), or the few its codec takes.
std::vector<double> ratesTakenBy (FileType type);

// The result's format: the type asked for (by the output's name or --format), else the input's.
// A lossless result keeps the input's depth, or the nearest deeper one the type has (24 bits
// from a compressed input); a compressed one gets the bit rate asked for or the type's default.
// Integer results are dithered unless asked not to be. The rate is the one asked for, else the
// input's, or the nearest the type takes.
OutputFormat chooseOutputFormat (const InputAudio& input, const OutputWishes& wishes);

// The name a result gets in an output folder: the input's name, with the type's extension when
// the input's name does not already end in one of them.
juce::String outputNameFor (const juce::File& input, const OutputFormat& output);

juce::String describeEncoding (const OutputFormat& output);

// Writes float blocks into a staged file in any of the formats.
class AudioFileWriter
{
public:
    // Takes audio at the output's source rate and writes it at its own rate. Fails with the cause
    // when the format cannot take the rate or the channels.
    static std::unique_ptr<AudioFileWriter> open (AudioFormats& formats, const OutputFormat& output, StagedFile& staged,
                                                  int numChannels, int maxBlockSize, juce::String& error);

    bool write (const juce::AudioBuffer<float>& buffer, int start, int numSamples);
    // Completes the file; false when its end could not be written.
    bool close();

private:
    AudioFileWriter() = default;

    bool writeConverted (const juce::AudioBuffer<float>& buffer, int start, int numSamples);

    std::unique_ptr<Resampler> resampler;
    std::unique_ptr<SampleWriter> lossless;
    std::unique_ptr<SoundFileWriter> compressed;
};
} // namespace render
