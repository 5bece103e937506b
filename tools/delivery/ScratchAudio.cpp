/*
 * Spools interleaved float frames to a disk file while other threads may read along behind the
 * writer. append() gathers frames in `pending`, writePending() hands them to the output stream,
 * and publish() announces the new length under `publishing`, which a Follower waits on before it
 * reads. finishWriting() belongs after the last append() and before the first read(), because it
 * drops the output stream and opens the input. Both ways of reading end in readThrough(), each
 * with its own stream and window of frames.
 */
#include "tools/delivery/ScratchAudio.h"

#include "tools/delivery/LoudnessMeter.h"

namespace render
{
ScratchAudio::ScratchAudio (std::unique_ptr<StagedFile> file, int numChannels)
    : staged (std::move (file)), channels (numChannels)
{
    output = staged->createStream();
}

std::unique_ptr<ScratchAudio> ScratchAudio::create (const juce::File& beside, int numChannels, juce::String& error)
{
    // Unbuffered: the scratch gathers long stretches itself, and they go straight to the system.
    auto file = StagedFile::create (beside, error, 0);
    if (file == nullptr)
        return nullptr;
    // Plain `new`, since std::make_unique cannot reach the private constructor.
    return std::unique_ptr<ScratchAudio> (new ScratchAudio (std::move (file), numChannels));
}

juce::Result ScratchAudio::append (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    // Flushes before a block that would not fit: with blocks of 1000, the 33rd finds 32000 frames
    // gathered and sends those first. A block longer than framesPerRead is then gathered whole.
    if (pendingFrames + numSamples > framesPerRead)
        if (const auto written = writePending(); written.failed())
            return written;
    pending.resize (static_cast<size_t> (std::max (framesPerRead, pendingFrames + numSamples) * channels));
    interleave (buffer, start, channels, numSamples, pending.data() + pendingFrames * channels);
    pendingFrames += numSamples;
    // Added after any flush above, so the length published there counts only frames already handed
    // over.
    length += numSamples;
    return juce::Result::ok();
}

juce::Result ScratchAudio::writePending()
{
    // Handed to the system, not pushed to the disk: nothing needs the scratch to outlive a crash,
    // and forcing it out would stall the render on the disk.
    if (pendingFrames > 0
        && ! output->write (pending.data(), static_cast<size_t> (pendingFrames * channels) * sizeof (float)))
    {
        const auto status = staged->getWriteStatus();
        return status.failed() ? status : juce::Result::fail ("writing the scratch file failed");
    }
    pendingFrames = 0;
    publish (false);
    return juce::Result::ok();
}

void ScratchAudio::publish (bool ended)
{
    {
        const std::lock_guard<std::mutex> guard (publishing);
        publishedLength = length;
        writingEnded = ended;
    }
    published.notify_all();
}

// Set `stop` before calling this: a follower that wakes and finds it still false goes back to
// waiting.
void ScratchAudio::wakeFollowers()
{
    {
        // Taken and let go, so that a follower between its check and its wait cannot miss this.
        const std::lock_guard<std::mutex> guard (publishing);
    }
    published.notify_all();
}

juce::Result ScratchAudio::readThrough (juce::FileInputStream& input, int numChannels, juce::int64 available,
                                        std::vector<float>& frames, juce::int64& readStart, int& readLength,
                                        juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
{
    // A request straddling the window's end reloads from its own start: after frames 0 to 32767,
    // asking for 32000 to 32999 seeks back to 32000. The caller guarantees that `available` covers
    // the request.
    if (start < readStart || start + numSamples > readStart + readLength)
    {
        const auto frameBytes = static_cast<juce::int64> (numChannels) * static_cast<juce::int64> (sizeof (float));
        readStart = start;
        readLength = static_cast<int> (std::min<juce::int64> (std::max (numSamples, framesPerRead), available - start));
        frames.resize (static_cast<size_t> (readLength * numChannels));
        const auto bytes = static_cast<int> (readLength * frameBytes);
        if ((input.getPosition() != start * frameBytes && ! input.setPosition (start * frameBytes))
            || input.read (frames.data(), bytes) != bytes)
        {
            // `frames` may be partly overwritten by now, so the window is emptied lest a later
            // call be served from it.
            readLength = 0;
            return juce::Result::fail ("the scratch file ended early");
        }
    }
    deinterleave (frames.data() + (start - readStart) * numChannels, numChannels, numSamples, buffer);
    return juce::Result::ok();
}

ScratchAudio::Follower::Follower (ScratchAudio& scratch, const std::atomic<bool>& stopped)
    : source (scratch), stop (stopped), input (scratch.staged->getTemporary())
{
}

juce::Result ScratchAudio::Follower::read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
{
    // Enough for a request inside the window, which needs neither the lock nor the file.
    auto available = start + numSamples;
    if (start < readStart || start + numSamples > readStart + readLength)
    {
        {
            std::unique_lock<std::mutex> guard (source.publishing);
            // Frames still in `pending` do not count, so this can wait until the next flush; the
            // appending thread must not wait here itself.
            source.published.wait (
                guard,
                [&] { return stop.load() || source.writingEnded || source.publishedLength >= start + numSamples; });
            available = source.publishedLength;
        }
        if (stop.load())
            return juce::Result::fail ("stopped");
        if (available < start + numSamples || input.failedToOpen())
            return juce::Result::fail ("the scratch file ended early");
    }
    return readThrough (input, source.channels, available, frames, readStart, readLength, buffer, start, numSamples);
}

juce::Result ScratchAudio::finishWriting()
{
    if (output == nullptr)
        return juce::Result::ok(); // finished already
    const auto written = writePending();
    // Done even when the last write failed, or a waiting follower would never wake.
    publish (true);
    output.reset();
    if (written.failed())
        return written;
    if (const auto status = staged->getWriteStatus(); status.failed())
        return status;
    input = std::make_unique<juce::FileInputStream> (staged->getTemporary());
    if (input->failedToOpen())
        return juce::Result::fail ("cannot read back the scratch file: " + input->getStatus().getErrorMessage());
    return juce::Result::ok();
}

// Shares one window and stream between calls, so it serves one thread at a time.
juce::Result ScratchAudio::read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
{
    jassert (input != nullptr && start + numSamples <= length);
    return readThrough (*input, channels, length, interleaved, readStart, readLength, buffer, start, numSamples);
}
} // namespace render
