/*
 * Opens audio files for reading, picks the format of the output and writes samples to it.
 * InputAudio::open() tries the lossless formats first and the compressed decoders after them, and
 * checks that the file is complete before handing it out. chooseOutputFormat() turns the input's
 * properties and the user's wishes into an OutputFormat, from which AudioFileWriter::open() builds
 * an optional resampler followed by either a SampleWriter or a compressed writer.
 * AudioFileWriter::close() must come last, because it writes what the resampler still holds. Most
 * failures come back as short phrases meant to follow a file name.
 */
#include "tools/offline/AudioFiles.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>

namespace render
{
// Readers fill a part of the file that is missing with silence; the stream under the reader
// notices instead when a read comes back short.
struct ReadWatch
{
    // Short reads count only while this is set, because probing a file's header may run into its
    // end quite normally.
    bool watching = false;
    // Never cleared here, so one short read marks the file as cut off for good.
    bool shortRead = false;
};

namespace
{
// Passes everything on to the stream it owns and records short reads in a ReadWatch. The watch is
// shared because the reader takes the stream over, while InputAudio still has to see the flag.
class WatchedStream final : public juce::InputStream
{
public:
    WatchedStream (std::unique_ptr<juce::InputStream> sourceStream, std::shared_ptr<ReadWatch> sharedWatch)
        : source (std::move (sourceStream)), watch (std::move (sharedWatch))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int maxBytesToRead) override
    {
        const auto bytesRead = source->read (destination, maxBytesToRead);
        if (bytesRead < maxBytesToRead && watch->watching)
            watch->shortRead = true;
        return bytesRead;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::shared_ptr<ReadWatch> watch;
};

// FLAC readers stop at the end of whatever they can decode, and a complete stream ends with a
// short read as well, so a FLAC file is checked whole before it is used: every sample that its
// header declares must decode, and the audio must match the checksum the encoder stored.
struct FlacCheck
{
    // Filled by the callbacks below, which get this struct as their client data. Both counts are
    // in samples per channel.
    FLAC__uint64 declared = 0;
    FLAC__uint64 decoded = 0;
    bool decodeError = false;
};

FLAC__StreamDecoderWriteStatus countFlacFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                               const FLAC__int32* const*, void* check)
{
    // The decoded audio itself is dropped; only the length of the block matters here, as libFLAC
    // computes the checksum on its own.
    static_cast<FlacCheck*> (check)->decoded += frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void readFlacLength (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* check)
{
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        static_cast<FlacCheck*> (check)->declared = metadata->data.stream_info.total_samples;
}

void noteFlacError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* check)
{
    // The decoder reports an error and then looks for the next frame, so it can still reach the
    // end of the stream; the flag keeps the error from being lost.
    static_cast<FlacCheck*> (check)->decodeError = true;
}

// Decodes the whole file once with libFLAC, apart from the reader that will later deliver its
// samples. The cost is one full decode per opened file.
juce::Result checkFlacFile (const juce::File& file)
{
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return juce::Result::fail ("cannot be checked: out of memory");

    FlacCheck check;
    // Checking has to be switched on before the decoder is initialised; libFLAC refuses the
    // setting afterwards.
    FLAC__stream_decoder_set_md5_checking (decoder, true);
    auto decoded = FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), countFlacFrame,
                                                   readFlacLength, noteFlacError, &check)
                   == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    // The short circuit skips decoding when initialisation failed, and that case is then reported
    // as damage.
    decoded = decoded && FLAC__stream_decoder_process_until_end_of_stream (decoder);
    // The checksum's verdict comes from finish(), so it must be called before the decoder is
    // deleted.
    const auto checksumMatches = FLAC__stream_decoder_finish (decoder);
    FLAC__stream_decoder_delete (decoder);

    // Truncation is tested first because a file that was cut off usually fails the other two tests
    // as well, and this message says more. With 48000 samples declared and 30000 decoded, it names
    // both numbers.
    if (check.decoded < check.declared)
        return juce::Result::fail ("is truncated: it holds " + juce::String (check.decoded) + " of the "
                                   + juce::String (check.declared) + " samples its header declares");
    if (! decoded || check.decodeError)
        return juce::Result::fail ("is damaged: its FLAC stream does not decode");
    if (! checksumMatches)
        return juce::Result::fail ("is damaged: its audio does not match the checksum stored in it");
    return juce::Result::ok();
}

// Anything that is neither FLAC nor AIFF counts as WAV, which holds for the three formats
// AudioFormats registers. A further format registered there needs its own case here.
FileType losslessTypeOf (const juce::AudioFormat& format)
{
    if (dynamic_cast<const juce::FlacAudioFormat*> (&format) != nullptr)
        return FileType::flac;
    if (dynamic_cast<const juce::AiffAudioFormat*> (&format) != nullptr)
        return FileType::aiff;
    return FileType::wav;
}

// FLAC's reference encoder uses this compression level when none is asked for.
constexpr int flacCompressionLevel = 5;
} // namespace

const FileTypeInfo& describeType (FileType type)
{
    for (const auto& info : fileTypes)
        if (info.type == type)
            return info;
    // A type without an entry in the table gets the first entry's description, so the reference
    // returned is valid for any value.
    return fileTypes[0];
}

// Takes the extension with or without its dot and in any case: "WAV" becomes ".wav". It has to
// equal one whole entry of a type's space-separated list, so a part of an extension does not
// match.
std::optional<FileType> fileTypeForExtension (juce::String extension)
{
    extension = extension.toLowerCase();
    if (! extension.startsWithChar ('.'))
        extension = "." + extension;
    for (const auto& info : fileTypes)
        if (juce::StringArray::fromTokens (info.extensions, " ", "").contains (extension))
            return info.type;
    return std::nullopt;
}

juce::String knownExtensions()
{
    juce::StringArray all;
    for (const auto& info : fileTypes)
        all.add (info.extensions);
    return all.joinIntoString (" ");
}

// The manager takes ownership of the formats. The flag makes WAV the default that wav() returns,
// and the order here is the order in which InputAudio::open() tries them.
AudioFormats::AudioFormats()
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
}

juce::AudioFormat& AudioFormats::wav()
{
    return *formats.getDefaultFormat();
}

// Expects a lossless type; for a compressed one no format matches and the WAV format is returned.
juce::AudioFormat& AudioFormats::formatFor (FileType losslessType)
{
    for (auto* format : formats)
        if (losslessTypeOf (*format) == losslessType)
            return *format;
    return wav();
}

InputAudio::InputAudio (FileType fileType, std::unique_ptr<juce::AudioFormatReader> audioReader,
                        std::shared_ptr<ReadWatch> readWatch)
    : type (fileType), reader (std::move (audioReader)), watch (std::move (readWatch))
{
}

// Compressed audio has no depth of its own and reports 0, which chooseOutputFormat() takes as a
// wish for 24 bits.
int InputAudio::getBitsPerSample() const noexcept
{
    return describeType (type).compressed ? 0 : static_cast<int> (reader->bitsPerSample);
}

InputAudio::~InputAudio() = default;

namespace
{
// Applied to lossless and compressed readers alike, so the rest of the code can count on one or
// two channels, a rate within the limits and at least one sample.
juce::Result checkReader (const juce::AudioFormatReader& reader, FileType type)
{
    if (reader.numChannels < 1 || reader.numChannels > 2)
        return juce::Result::fail ("has " + juce::String (reader.numChannels)
                                   + " channels; only mono and stereo files are supported");
    if (reader.sampleRate < lowestSampleRate || reader.sampleRate > highestSampleRate)
        return juce::Result::fail ("has a sample rate of " + juce::String (reader.sampleRate, 0) + " Hz; supported are "
                                   + juce::String (lowestSampleRate, 0) + " to " + juce::String (highestSampleRate, 0)
                                   + " Hz");
    if (reader.lengthInSamples <= 0 || reader.bitsPerSample == 0)
        return juce::Result::fail (juce::String ("holds no audio that can be read (an empty or compressed ")
                                   + describeType (type).name + " file)");
    return juce::Result::ok();
}
} // namespace

// Leaves `opened` null on every failure. The first lossless format that accepts the file settles
// its type: if a later check fails, that error is returned and no other format is tried.
juce::Result InputAudio::open (AudioFormats& formats, const juce::File& file, std::unique_ptr<InputAudio>& opened)
{
    opened.reset();
    if (file.isDirectory())
        return juce::Result::fail ("is a folder, not an audio file");
    if (! file.existsAsFile())
        return juce::Result::fail ("no such file");

    // Opened only to get the system's own reason for a failure, such as missing permission; the
    // formats below would merely not recognise the file.
    if (juce::FileInputStream probe (file); probe.failedToOpen())
        return juce::Result::fail ("cannot be read: " + probe.getStatus().getErrorMessage());
    if (file.getSize() == 0)
        return juce::Result::fail ("is empty");

    for (auto* format : formats.manager())
    {
        // Each attempt gets a fresh watch, so nothing a rejected format did can mark the next one.
        auto watch = std::make_shared<ReadWatch>();
        auto stream = std::make_unique<WatchedStream> (file.createInputStream(), watch);
        // With true as the second argument the format deletes the stream if it cannot open it, so
        // the released pointer does not leak.
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));
        if (reader == nullptr)
            continue;

        const auto type = losslessTypeOf (*format);
        if (const auto usable = checkReader (*reader, type); usable.failed())
            return usable;

        if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
        {
            if (const auto check = checkFlacFile (file); check.failed())
                return check;
        }
        else
        {
            // Opening looks for chunks up to the end of the file, which may read short on any file;
            // from here on the samples are read, and a short read means the file was cut off.
            // Reading the last frame finds that before anything is processed.
            watch->watching = true;
            juce::AudioBuffer<float> lastFrame (static_cast<int> (reader->numChannels), 1);
            // For 48000 declared samples this reads frame 47999. The reader would fill a missing
            // frame with silence and not complain, which is why the watch is asked and not the
            // buffer.
            reader->read (&lastFrame, 0, 1, reader->lengthInSamples - 1, true, true);
            if (watch->shortRead)
                return juce::Result::fail ("is truncated: it ends before the " + juce::String (reader->lengthInSamples)
                                           + " samples its header declares");
        }

        // The watch stays switched on for WAV and AIFF, so InputAudio::read() goes on noticing
        // short reads; for FLAC it was never switched on.
        opened.reset (new InputAudio (type, std::move (reader), std::move (watch)));
        return juce::Result::ok();
    }

    auto type = CompressedType::mp3;
    juce::String damage;
    // Three outcomes: a damage text means the file was recognised but cannot be used, a decoder
    // means success, and neither means that the format is unknown.
    auto decoder = SoundFileReader::open (file, type, damage);
    if (damage.isNotEmpty())
        return juce::Result::fail (damage);
    if (decoder != nullptr)
    {
        const auto fileType = type == CompressedType::vorbis ? FileType::vorbis
                              : type == CompressedType::opus ? FileType::opus
                                                             : FileType::mp3;
        if (const auto usable = checkReader (*decoder, fileType); usable.failed())
            return usable;
        // This watch has no stream that reports to it and stays clear; read() looks at it for
        // every type, so it must exist. For these files the decoder's endedEarly() does its work.
        auto watch = std::make_shared<ReadWatch>();
        opened.reset (new InputAudio (fileType, std::move (decoder), std::move (watch)));
        return juce::Result::ok();
    }

    return juce::Result::fail ("is not a WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3 file that can be read");
}

// Fails if the audio turns out shorter than declared, even though the buffer has been filled. Once
// a short read has been seen, every later call fails too.
juce::Result InputAudio::read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
{
    const auto readOk = reader->read (&buffer, 0, numSamples, start, true, true);
    const auto* decoder = dynamic_cast<const SoundFileReader*> (reader.get());
    if (watch->shortRead || ! readOk || (decoder != nullptr && decoder->endedEarly()))
        return juce::Result::fail ("is truncated: it ends before the " + juce::String (reader->lengthInSamples)
                                   + " samples its header declares");
    return juce::Result::ok();
}

// The depth and channel count are asked of the member, not of the parameter that has been moved
// from, so `writer` must be declared before `integers`. The buffers are allocated once here, and
// write() must not be given more than maxBlockSize samples at a time for integer files.
SampleWriter::SampleWriter (std::unique_ptr<juce::AudioFormatWriter> audioWriter, int maxBlockSize, bool dither)
    : writer (std::move (audioWriter)),
      integers (static_cast<size_t> (writer->getNumChannels()), std::vector<int> (static_cast<size_t> (maxBlockSize))),
      dithered (dither)
{
}

namespace
{
// Half away from zero, as std::round rounds, in a form the compiler converts several samples at a
// time: a float times a power of two is exact in a double, so is that plus a half, and the
// conversion to int then drops exactly the fraction. Clipping first gives the same as clipping
// the rounded value, the bounds being whole.
inline int roundToStep (double level, double scale, double largest)
{
    // At 16 bits a level of 32768 is clipped to 32767, becomes 32767.5 and is cut back to 32767;
    // -2.5 becomes -3.0 and gives -3.
    const auto clipped = std::min (std::max (level, -scale), largest);
    return static_cast<int> (clipped + std::copysign (0.5, clipped));
}

// One uniform number in [0, 1) from a 64-bit xorshift: fast, and the same sequence on every run.
inline double nextUniform (juce::uint64& state)
{
    // The state must not start at 0, since shifts and XORs of 0 give 0 again and the dither would
    // vanish.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top 53 bits fill a double's precision exactly; divided by 2 to the power of 53 they stay
    // below 1.
    return static_cast<double> (state >> 11) * (1.0 / 9007199254740992.0);
}
} // namespace

// Float files get the samples untouched, without rounding, clipping or dither. For integer files
// each channel is converted into its own buffer and the writer then takes all of them together.
bool SampleWriter::write (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    if (writer->isFloatingPoint())
        return writer->writeFromAudioSampleBuffer (buffer, start, numSamples);

    // Writers take integers left-aligned in 32 bits and shift them down to their depth; rounding
    // at the file's own depth here keeps a sample that came from the file exactly as it was.
    const auto bits = writer->getBitsPerSample();
    // At 16 bits the scale is 32768, the steps run from -32768 to 32767 and the shift is 16: a
    // sample of 0.5 becomes 16384, stored as 16384 * 65536.
    const auto scale = static_cast<double> (1 << (bits - 1));
    const auto largest = scale - 1.0;
    const auto shift = 32 - bits;

    std::vector<const int*> channels;
    for (size_t channel = 0; channel < integers.size(); ++channel)
    {
        const auto* source = buffer.getReadPointer (static_cast<int> (channel), start);
        auto* destination = integers[channel].data();
        if (dithered)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                // Two uniform numbers make the triangular dither; a sample already on a step
                // (silence, or a file's own samples passed through) has no error to spread.
                const auto level = static_cast<double> (source[i]) * scale;
                // Both numbers are drawn even if the sample turns out to need no dither, so the
                // sequence advances by two per sample whatever the audio holds. Their difference
                // lies between -1 and 1 step, with values near 0 the likeliest.
                const auto triangular = nextUniform (ditherState) - nextUniform (ditherState);
                const auto rounded = level == std::floor (level) ? roundToStep (level, scale, largest)
                                                                 : roundToStep (level + triangular, scale, largest);
                // Shifting as unsigned keeps the bit pattern of negative values without shifting a
                // negative int.
                destination[i] = static_cast<int> (static_cast<juce::uint32> (rounded) << shift);
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto rounded = roundToStep (static_cast<double> (source[i]) * scale, scale, largest);
                destination[i] = static_cast<int> (static_cast<juce::uint32> (rounded) << shift);
            }
        }
        channels.push_back (destination);
    }
    // JUCE's writers expect the list of channel pointers to end with a null.
    channels.push_back (nullptr);
    return writer->write (channels.data(), numSamples);
}

// An empty list means that the type puts no limit on the rate here, and chooseOutputFormat() then
// leaves the wanted rate alone. The lists must ascend for its tie rule to hold.
std::vector<double> ratesTakenBy (FileType type)
{
    switch (type)
    {
        case FileType::opus:
            return { 48000.0 };
        case FileType::mp3:
            return { 32000.0, 44100.0, 48000.0 };
        case FileType::wav:
        case FileType::aiff:
        case FileType::flac:
        case FileType::vorbis:
            break;
    }
    return {};
}

// A wish wins over what the input has, and asking for float wins over a wished type, since it
// forces WAV. The type is settled first because the rate, the bitrate and the depth all depend on
// it.
OutputFormat chooseOutputFormat (const InputAudio& input, const OutputWishes& wishes)
{
    OutputFormat output;
    output.sourceRate = input.getSampleRate();
    output.sampleRate = wishes.sampleRate.value_or (input.getSampleRate());
    if (wishes.asFloat)
        output.type = FileType::wav;
    else
        output.type = wishes.type.value_or (input.getType());

    if (const auto rates = ratesTakenBy (output.type); ! rates.empty())
    {
        // Less-or-equal makes the later, higher rate win a tie: for MP3, 46050 Hz lies 1950 Hz
        // from both 44100 and 48000 and becomes 48000. An input at 96000 Hz also ends at 48000.
        auto nearest = rates.front();
        for (const auto rate : rates)
            if (std::abs (rate - output.sampleRate) <= std::abs (nearest - output.sampleRate))
                nearest = rate;
        output.sampleRate = nearest;
    }

    const auto& info = describeType (output.type);
    if (wishes.asFloat)
    {
        output.bitsPerSample = 32;
        return output;
    }
    if (info.compressed)
    {
        output.bitrateKbps = wishes.bitrateKbps.value_or (info.defaultKbps);
        return output;
    }

    // The depths the framework's writers take: WAV 8 to 32 (float), AIFF 8 to 24, FLAC 16 and 24.
    const std::vector<int> depths = output.type == FileType::flac   ? std::vector<int> { 16, 24 }
                                    : output.type == FileType::aiff ? std::vector<int> { 8, 16, 24 }
                                                                    : std::vector<int> { 8, 16, 24, 32 };
    const auto wanted = input.getBitsPerSample() > 0 ? input.getBitsPerSample() : 24;
    // The smallest depth that holds the input's is chosen, and the deepest one if none does: a
    // 20-bit input becomes 24-bit FLAC, and a 32-bit input becomes 24-bit AIFF.
    output.bitsPerSample = depths.back();
    for (const auto depth : depths)
        if (depth >= wanted)
        {
            output.bitsPerSample = depth;
            break;
        }
    // At 32 bits the WAV file holds floats, so there is no rounding error for dither to spread.
    output.dithered = output.bitsPerSample <= 24 && ! wishes.noDither;
    return output;
}

// An extension that already belongs to the output's type is kept as the user spelled it; otherwise
// the first one listed for the type replaces it. The result is a bare name without its folder.
juce::String outputNameFor (const juce::File& input, const OutputFormat& output)
{
    if (fileTypeForExtension (input.getFileExtension()) == output.type)
        return input.getFileName();
    const auto extensions = juce::StringArray::fromTokens (describeType (output.type).extensions, " ", "");
    return input.withFileExtension (extensions[0]).getFileName();
}

juce::String describeEncoding (const OutputFormat& output)
{
    const auto& info = describeType (output.type);
    if (info.compressed)
        return juce::String (info.name) + ", " + juce::String (output.bitrateKbps) + " kbit/s";
    return juce::String (info.name) + ", " + juce::String (output.bitsPerSample) + "-bit"
           + (output.type == FileType::wav && output.bitsPerSample == 32 ? " float" : "");
}

// Sets up the chain from its far end's needs: the resampler if the rates differ, then exactly one
// of `compressed` and `lossless`. On failure it returns null with the reason in `error`, and
// whatever was built so far is freed with the writer.
std::unique_ptr<AudioFileWriter> AudioFileWriter::open (AudioFormats& formats, const OutputFormat& output,
                                                        StagedFile& staged, int numChannels, int maxBlockSize,
                                                        juce::String& error)
{
    std::unique_ptr<AudioFileWriter> writer (new AudioFileWriter());
    const auto sampleRate = output.sampleRate;
    if (output.isResampled())
    {
        writer->resampler = Resampler::create (output.sourceRate, sampleRate, numChannels, maxBlockSize, error);
        if (writer->resampler == nullptr)
            return nullptr;
    }
    // Converting 4096 samples from 44100 to 48000 Hz gives about 4458.2, so 4459 plus a margin of
    // 256 makes room for 4715.
    const auto convertedBlock = static_cast<int> (std::ceil (maxBlockSize * sampleRate / output.sourceRate)) + 256;

    const auto cannot =
        "cannot be written as " + describeEncoding (output) + " at " + juce::String (sampleRate, 0) + " Hz";
    if (output.isCompressed())
    {
        const auto type = output.type == FileType::vorbis ? CompressedType::vorbis
                          : output.type == FileType::opus ? CompressedType::opus
                                                          : CompressedType::mp3;
        juce::String cause;
        writer->compressed = SoundFileWriter::open (staged, type, sampleRate, numChannels, output.bitrateKbps, cause);
        if (writer->compressed == nullptr)
        {
            error = cannot + " (" + cause + ")";
            return nullptr;
        }
        return writer;
    }

    auto stream = staged.createStream();
    std::unique_ptr<juce::AudioFormatWriter> formatWriter (
        formats.formatFor (output.type)
            .createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), output.bitsPerSample,
                              {}, flacCompressionLevel));
    if (formatWriter == nullptr)
    {
        error = cannot;
        return nullptr;
    }
    stream.release(); // the writer owns it now
    // The larger of the two sizes is taken because a lower output rate shrinks the converted
    // block: from 96000 to 48000 Hz, 4096 samples need only 2304.
    writer->lossless = std::make_unique<SampleWriter> (std::move (formatWriter),
                                                       std::max (maxBlockSize, convertedBlock), output.dithered);
    return writer;
}

// Relies on open() having set one of the two writers; the samples must already be at the output's
// rate.
bool AudioFileWriter::writeConverted (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    return lossless != nullptr ? lossless->write (buffer, start, numSamples)
                               : compressed->write (buffer, start, numSamples);
}

bool AudioFileWriter::write (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    if (resampler == nullptr)
        return writeConverted (buffer, start, numSamples);
    // The resampler hands over converted samples through the callback, in blocks whose length need
    // not match numSamples, and the callback's result tells it whether writing worked.
    return resampler->process (buffer, start, numSamples,
                               [this] (const juce::AudioBuffer<float>& converted, int count)
                               { return writeConverted (converted, 0, count); });
}

// Returns false if the resampler's last samples could not be written or a compressed writer fails
// to close.
bool AudioFileWriter::close()
{
    auto flushed = true;
    if (resampler != nullptr)
    {
        // The flush comes before either writer is closed, because its samples still pass through
        // writeConverted().
        flushed = resampler->flush ([this] (const juce::AudioBuffer<float>& converted, int count)
                                    { return writeConverted (converted, 0, count); });
        // Dropped after the flush so that a second close() does not flush again.
        resampler.reset();
    }
    if (lossless != nullptr)
    {
        lossless->close();
        return flushed;
    }
    // close() stands first in the condition so that it runs even when the flush has failed.
    return compressed->close() && flushed;
}
} // namespace render
