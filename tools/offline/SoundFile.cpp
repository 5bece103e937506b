/*
 * Reads and writes compressed audio through libsndfile, turning its interleaved floats into
 * separate channels and back. The reader lets libsndfile open the file by path, then serves reads
 * at a requested position, seeking only when that differs from where the last read ended. The
 * writer gives libsndfile a set of callbacks that lead to a staged file's stream, chooses the
 * encoder's settings before any audio, and completes the data in close(). Committing the staged
 * file is left to the caller.
 */
#include "tools/offline/SoundFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace render
{
namespace
{
int sndfileFormatOf (CompressedType type)
{
    switch (type)
    {
        case CompressedType::vorbis:
            return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case CompressedType::opus:
            return SF_FORMAT_OGG | SF_FORMAT_OPUS;
        case CompressedType::mp3:
            return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
    return 0;
}

// libsndfile sets a lossy encoder's bit rate through one number, 0 the highest and 1 the lowest,
// mapped onto each encoder's own range; these invert its mappings.
double compressionLevelFor (CompressedType type, int kbps)
{
    switch (type)
    {
        // The extra 0.25 keeps floating-point error from rounding down to the next lower rate: 128
        // gives 191.75 / 288 = 0.6658, which maps back to 128.25 and so to 128.
        case CompressedType::mp3:
            // LAME's constant bit rate is taken as 320 - level x 288 kbit/s, rounded down.
            return std::clamp ((320.0 - kbps - 0.25) / 288.0, 0.0, 1.0);
        // For example, 128 kbit/s gives 1 - 122000 / 504000 = 0.758.
        case CompressedType::opus:
            // libopus's target from 6 to 510 kbit/s.
            return std::clamp (1.0 - (kbps * 1000.0 - 6000.0) / (510000.0 - 6000.0), 0.0, 1.0);
        case CompressedType::vorbis:
        {
            // Vorbis quality (1 - level) against its nominal stereo bit rate at 44.1 and 48 kHz.
            constexpr double quality[] = { 0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0 };
            // Interpolates linearly between neighbouring points: 144 lies halfway from 128 to 160,
            // so q is 0.45 and the level 0.55. Below 64 no segment matches and q stays 0, the
            // lowest quality. A rate on a point matches two segments, which agree on q.
            constexpr double rate[] = { 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500 };
            auto q = 0.0;
            if (kbps >= rate[10])
                q = 1.0;
            else
                for (int i = 0; i < 10; ++i)
                    if (kbps >= rate[i] && kbps <= rate[i + 1])
                        q = quality[i] + 0.1 * (kbps - rate[i]) / (rate[i + 1] - rate[i]);
            return 1.0 - q;
        }
    }
    return 0.5;
}
} // namespace

// The base class gets no input stream because libsndfile does its own file access. The reader owns
// the handle from here on and closes it in its destructor.
SoundFileReader::SoundFileReader (SNDFILE* sndfile) : juce::AudioFormatReader (nullptr, "libsndfile"), file (sndfile) {}

SoundFileReader::~SoundFileReader()
{
    sf_close (file);
}

std::unique_ptr<SoundFileReader> SoundFileReader::open (const juce::File& path, CompressedType& type,
                                                        juce::String& damage)
{
    SF_INFO info {};
    auto* sndfile = sf_open (path.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (sndfile == nullptr)
        return nullptr;
    const auto major = info.format & SF_FORMAT_TYPEMASK;
    const auto minor = info.format & SF_FORMAT_SUBMASK;
    // Ogg is only a container, so its codec is checked too, while any MPEG layer counts as mp3.
    // `type` is set before the length check, so it is also known when `damage` is reported.
    if (major == SF_FORMAT_OGG && minor == SF_FORMAT_VORBIS)
        type = CompressedType::vorbis;
    else if (major == SF_FORMAT_OGG && minor == SF_FORMAT_OPUS)
        type = CompressedType::opus;
    else if (major == SF_FORMAT_MPEG)
        type = CompressedType::mp3;
    else
    {
        sf_close (sndfile);
        return nullptr;
    }
    // An Ogg stream cut off before its last page declares no length that can be believed.
    constexpr double longestSeconds = 7.0 * 24.0 * 3600.0;
    // The limit is seven days of audio, or 29,030,400,000 frames at 48 kHz.
    if (info.frames <= 0 || info.samplerate <= 0
        || static_cast<double> (info.frames) > longestSeconds * static_cast<double> (info.samplerate))
    {
        sf_close (sndfile);
        damage = "is truncated or damaged: its length cannot be read from it";
        return nullptr;
    }
    std::unique_ptr<SoundFileReader> reader (new SoundFileReader (sndfile));
    reader->sampleRate = info.samplerate;
    reader->numChannels = static_cast<unsigned int> (std::max (0, info.channels));
    reader->lengthInSamples = info.frames;
    reader->bitsPerSample = 32;
    // Tells the framework that the int pointers given to readSamples() really receive floats.
    reader->usesFloatingPointData = true;
    return reader;
}

bool SoundFileReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64 startSampleInFile, int numSamples)
{
    const auto channels = static_cast<int> (numChannels);
    // Consecutive reads skip the seek, which in a compressed stream can mean decoding again from
    // an earlier point.
    if (startSampleInFile != position)
    {
        if (sf_seek (file, startSampleInFile, SEEK_SET) < 0)
        {
            shortRead = true;
            return false;
        }
        position = startSampleInFile;
    }
    interleaved.resize (static_cast<size_t> (numSamples * channels));
    const auto frames = static_cast<int> (sf_readf_float (file, interleaved.data(), numSamples));
    // Advances by what was delivered, not by what was asked for, so that it stays in step with
    // libsndfile after a short read.
    position += frames;
    if (frames < numSamples)
    {
        shortRead = true;
        // Silences the missing tail, which would otherwise hold samples left from an earlier read.
        std::fill (interleaved.begin() + frames * channels, interleaved.end(), 0.0f);
    }
    for (int c = 0; c < numDestChannels; ++c)
    {
        if (destChannels[c] == nullptr)
            continue;
        auto* destination = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
        // Destinations beyond the file's channels repeat its last one, so a mono file fills both
        // sides of a stereo buffer.
        const auto source = std::min (c, channels - 1);
        for (int i = 0; i < numSamples; ++i)
            destination[i] = interleaved[static_cast<size_t> (i * channels + source)];
    }
    return frames == numSamples;
}

// libsndfile writes through the staged file's stream, so that a full disk is seen as it is when
// writing through the framework; the encoders only seek back to fill in their headers.
struct SoundFileWriter::Output
{
    std::unique_ptr<juce::OutputStream> stream;
    // The furthest position written, not the current one: after 1000 bytes, going back to rewrite
    // the first 100 leaves it at 1000.
    juce::int64 length = 0;

    static sf_count_t fileLength (void* self) { return static_cast<Output*> (self)->length; }

    static sf_count_t seek (sf_count_t offset, int whence, void* self)
    {
        auto& output = *static_cast<Output*> (self);
        const auto from = whence == SEEK_CUR ? output.stream->getPosition() : whence == SEEK_END ? output.length : 0;
        output.stream->setPosition (from + offset);
        return output.stream->getPosition();
    }

    static sf_count_t read (void*, sf_count_t, void*) { return 0; }

    static sf_count_t write (const void* data, sf_count_t count, void* self)
    {
        auto& output = *static_cast<Output*> (self);
        // Reporting no bytes written is how libsndfile learns of the failure.
        if (! output.stream->write (data, static_cast<size_t> (count)))
            return 0;
        output.length = std::max (output.length, output.stream->getPosition());
        return count;
    }

    static sf_count_t tell (void* self) { return static_cast<Output*> (self)->stream->getPosition(); }
};

SoundFileWriter::SoundFileWriter (std::unique_ptr<Output> out, SNDFILE* sndfile, int numChannels)
    : output (std::move (out)), file (sndfile), channels (numChannels)
{
}

SoundFileWriter::~SoundFileWriter()
{
    // The result is lost here, so a caller that needs to know whether the file is complete must
    // call close() itself.
    close();
}

std::unique_ptr<SoundFileWriter> SoundFileWriter::open (StagedFile& staged, CompressedType type, double sampleRate,
                                                        int numChannels, int bitrateKbps, juce::String& error)
{
    auto output = std::make_unique<Output>();
    output->stream = staged.createStream();
    static SF_VIRTUAL_IO io { Output::fileLength, Output::seek, Output::read, Output::write, Output::tell };
    SF_INFO info {};
    info.samplerate = static_cast<int> (std::lround (sampleRate));
    info.channels = numChannels;
    info.format = sndfileFormatOf (type);
    // libsndfile keeps this raw pointer for its callbacks. Moving the unique_ptr into the writer
    // later does not change the object's address, so the pointer stays valid.
    auto* sndfile = sf_open_virtual (&io, SFM_WRITE, &info, output.get());
    if (sndfile == nullptr)
    {
        error = sf_strerror (nullptr);
        return nullptr;
    }
    // Constant bit rate where the encoder has one (MP3); the others keep their own (variable).
    if (type == CompressedType::mp3)
    {
        auto mode = SF_BITRATE_MODE_CONSTANT;
        sf_command (sndfile, SFC_SET_BITRATE_MODE, &mode, sizeof (mode));
    }
    auto level = compressionLevelFor (type, bitrateKbps);
    if (sf_command (sndfile, SFC_SET_COMPRESSION_LEVEL, &level, sizeof (level)) != SF_TRUE)
    {
        error = "the encoder does not take " + juce::String (bitrateKbps) + " kbit/s";
        // Closing may still call back into `output`, which lives until this function returns.
        sf_close (sndfile);
        return nullptr;
    }
    return std::unique_ptr<SoundFileWriter> (new SoundFileWriter (std::move (output), sndfile, numChannels));
}

bool SoundFileWriter::write (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    // Frames are stored one after another: in stereo, sample i of channel c goes to index 2i + c.
    // The buffer needs at least `channels` channels.
    interleaved.resize (static_cast<size_t> (numSamples * channels));
    for (int c = 0; c < channels; ++c)
    {
        const auto* source = buffer.getReadPointer (c, start);
        for (int i = 0; i < numSamples; ++i)
            interleaved[static_cast<size_t> (i * channels + c)] = source[i];
    }
    return sf_writef_float (file, interleaved.data(), numSamples) == numSamples;
}

bool SoundFileWriter::close()
{
    // Makes a second call harmless, such as the destructor's after an explicit close().
    if (file == nullptr)
        return true;
    // sf_close() can still write encoded data and headers through the callbacks, so `output` must
    // be released only afterwards.
    const auto closed = sf_close (file) == 0;
    file = nullptr;
    output.reset();
    return closed;
}
} // namespace render
