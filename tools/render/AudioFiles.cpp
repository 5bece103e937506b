#include "tools/render/AudioFiles.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>

namespace render
{
// Readers fill a part of the file that is missing with silence; the stream under the reader
// notices instead when a read comes back short.
struct ReadWatch
{
    bool watching = false;
    bool shortRead = false;
};

namespace
{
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
    FLAC__uint64 declared = 0;
    FLAC__uint64 decoded = 0;
    bool decodeError = false;
};

FLAC__StreamDecoderWriteStatus countFlacFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                               const FLAC__int32* const*, void* check)
{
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
    static_cast<FlacCheck*> (check)->decodeError = true;
}

juce::Result checkFlacFile (const juce::File& file)
{
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return juce::Result::fail ("cannot be checked: out of memory");

    FlacCheck check;
    FLAC__stream_decoder_set_md5_checking (decoder, true);
    auto decoded = FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), countFlacFrame,
                                                   readFlacLength, noteFlacError, &check)
                   == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    decoded = decoded && FLAC__stream_decoder_process_until_end_of_stream (decoder);
    const auto checksumMatches = FLAC__stream_decoder_finish (decoder);
    FLAC__stream_decoder_delete (decoder);

    if (check.decoded < check.declared)
        return juce::Result::fail ("is truncated: it holds " + juce::String (check.decoded) + " of the "
                                   + juce::String (check.declared) + " samples its header declares");
    if (! decoded || check.decodeError)
        return juce::Result::fail ("is damaged: its FLAC stream does not decode");
    if (! checksumMatches)
        return juce::Result::fail ("is damaged: its audio does not match the checksum stored in it");
    return juce::Result::ok();
}

juce::String formatNameOf (const juce::AudioFormat& format)
{
    return format.getFormatName().upToFirstOccurrenceOf (" ", false, false);
}
} // namespace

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

InputAudio::InputAudio (juce::AudioFormat& audioFormat, std::unique_ptr<juce::AudioFormatReader> audioReader,
                        std::shared_ptr<ReadWatch> readWatch)
    : format (audioFormat), reader (std::move (audioReader)), watch (std::move (readWatch))
{
}

InputAudio::~InputAudio() = default;

juce::Result InputAudio::open (AudioFormats& formats, const juce::File& file, std::unique_ptr<InputAudio>& opened)
{
    opened.reset();
    if (file.isDirectory())
        return juce::Result::fail ("is a folder, not an audio file");
    if (! file.existsAsFile())
        return juce::Result::fail ("no such file");

    if (juce::FileInputStream probe (file); probe.failedToOpen())
        return juce::Result::fail ("cannot be read: " + probe.getStatus().getErrorMessage());
    if (file.getSize() == 0)
        return juce::Result::fail ("is empty");

    for (auto* format : formats.manager())
    {
        auto watch = std::make_shared<ReadWatch>();
        auto stream = std::make_unique<WatchedStream> (file.createInputStream(), watch);
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));
        if (reader == nullptr)
            continue;

        const auto name = formatNameOf (*format);
        if (reader->numChannels < 1 || reader->numChannels > 2)
            return juce::Result::fail ("has " + juce::String (reader->numChannels)
                                       + " channels; only mono and stereo files are supported");
        if (reader->sampleRate < lowestSampleRate || reader->sampleRate > highestSampleRate)
            return juce::Result::fail ("has a sample rate of " + juce::String (reader->sampleRate, 0)
                                       + " Hz; supported are " + juce::String (lowestSampleRate, 0) + " to "
                                       + juce::String (highestSampleRate, 0) + " Hz");
        if (reader->lengthInSamples <= 0 || reader->bitsPerSample == 0)
            return juce::Result::fail ("holds no audio that can be read (an empty or compressed " + name + " file)");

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
            reader->read (&lastFrame, 0, 1, reader->lengthInSamples - 1, true, true);
            if (watch->shortRead)
                return juce::Result::fail ("is truncated: it ends before the " + juce::String (reader->lengthInSamples)
                                           + " samples its header declares");
        }

        opened.reset (new InputAudio (*format, std::move (reader), std::move (watch)));
        return juce::Result::ok();
    }

    return juce::Result::fail ("is not a WAV, AIFF or FLAC file that can be read");
}

juce::Result InputAudio::read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
{
    const auto readOk = reader->read (&buffer, 0, numSamples, start, true, true);
    if (watch->shortRead || ! readOk)
        return juce::Result::fail ("is truncated: it ends before the " + juce::String (reader->lengthInSamples)
                                   + " samples its header declares");
    return juce::Result::ok();
}

SampleWriter::SampleWriter (std::unique_ptr<juce::AudioFormatWriter> audioWriter, int maxBlockSize)
    : writer (std::move (audioWriter)),
      integers (static_cast<size_t> (writer->getNumChannels()), std::vector<int> (static_cast<size_t> (maxBlockSize)))
{
}

bool SampleWriter::write (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    if (writer->isFloatingPoint())
        return writer->writeFromAudioSampleBuffer (buffer, start, numSamples);

    // Writers take integers left-aligned in 32 bits and shift them down to their depth; rounding
    // at the file's own depth here keeps a sample that came from the file exactly as it was.
    const auto bits = writer->getBitsPerSample();
    const auto scale = static_cast<double> (1 << (bits - 1));
    const auto largest = scale - 1.0;
    const auto shift = 32 - bits;

    std::vector<const int*> channels;
    for (size_t channel = 0; channel < integers.size(); ++channel)
    {
        const auto* source = buffer.getReadPointer (static_cast<int> (channel), start);
        auto* destination = integers[channel].data();
        for (int i = 0; i < numSamples; ++i)
        {
            // Half away from zero, as std::round rounds, in a form the compiler converts several
            // samples at a time: a float times a power of two is exact in a double, so is that
            // plus a half, and the conversion to int then drops exactly the fraction. Clipping
            // first gives the same as clipping the rounded value, the bounds being whole.
            const auto level = std::min (std::max (static_cast<double> (source[i]) * scale, -scale), largest);
            const auto rounded = static_cast<int> (level + std::copysign (0.5, level));
            destination[i] = static_cast<int> (static_cast<juce::uint32> (rounded) << shift);
        }
        channels.push_back (destination);
    }
    channels.push_back (nullptr);
    return writer->write (channels.data(), numSamples);
}

OutputFormat chooseOutputFormat (AudioFormats& formats, const InputAudio& input, bool asFloat)
{
    if (asFloat)
        return { &formats.wav(), 32 };

    auto& format = input.getFormat();
    const auto depths = format.getPossibleBitDepths();
    const auto wanted = static_cast<int> (input.getReader().bitsPerSample);
    for (const auto depth : depths)
        if (depth >= wanted)
            return { &format, depth };
    return { &format, depths.getLast() };
}

juce::Result checkOutputName (AudioFormats& formats, const OutputFormat& output, const juce::File& file)
{
    if (output.format->canHandleFile (file))
        return juce::Result::ok();

    for (auto* format : formats.manager())
        if (format->canHandleFile (file))
            return juce::Result::fail ("the name ends in " + file.getFileExtension() + " but the result is "
                                       + formatNameOf (*output.format) + "; name it "
                                       + file.withFileExtension (output.format->getFileExtensions()[0]).getFileName());
    return juce::Result::ok();
}

juce::String outputNameFor (const juce::File& input, const OutputFormat& output)
{
    if (output.format->canHandleFile (input))
        return input.getFileName();
    return input.withFileExtension (output.format->getFileExtensions()[0]).getFileName();
}

juce::String describeEncoding (const OutputFormat& output)
{
    const auto isFloat = dynamic_cast<juce::WavAudioFormat*> (output.format) != nullptr && output.bitsPerSample == 32;
    return formatNameOf (*output.format) + ", " + juce::String (output.bitsPerSample) + "-bit"
           + (isFloat ? " float" : "");
}
} // namespace render
