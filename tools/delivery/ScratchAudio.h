#pragma once

#include "tools/offline/StagedFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace render
{
// The plug-in's output, kept on the disk beside the result between the render and the passes
// that bring it to the target: raw 32-bit floats, frame by frame, so that neither a three-hour
// episode in memory nor a format's size limit stands in the way. Deleted with this object.
class ScratchAudio
{
public:
    static std::unique_ptr<ScratchAudio> create (const juce::File& beside, int numChannels, juce::String& error);

    juce::Result append (const juce::AudioBuffer<float>& buffer, int start, int numSamples);
    // Ends writing; reading may begin. Once is enough, more does nothing.
    juce::Result finishWriting();
    juce::Result read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples);

    juce::int64 getLengthInSamples() const noexcept { return length; }
    int getNumChannels() const noexcept { return channels; }

    // Reads the frames from another thread while they are being written, from the start on,
    // waiting for each stretch until it has been handed to the file; fails once `stop` is set or
    // writing has ended before the frames asked for.
    class Follower
    {
    public:
        Follower (ScratchAudio& source, const std::atomic<bool>& stop);
        juce::Result read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples);

    private:
        ScratchAudio& source;
        const std::atomic<bool>& stop;
        juce::FileInputStream input;
        std::vector<float> frames;
        juce::int64 readStart = 0;
        int readLength = 0;
    };
    // Wakes the followers, to see their `stop`.
    void wakeFollowers();

private:
    ScratchAudio (std::unique_ptr<StagedFile> file, int numChannels);
    // Hands the frames gathered to the file, then tells the followers.
    juce::Result writePending();
    void publish (bool ended);

    // Both readers read the file a long stretch at a time, since a call into the system for every
    // block cost more than copying the block; `available` frames are in the file.
    static juce::Result readThrough (juce::FileInputStream& input, int numChannels, juce::int64 available,
                                     std::vector<float>& frames, juce::int64& readStart, int& readLength,
                                     juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples);

    std::mutex publishing;
    std::condition_variable published;
    juce::int64 publishedLength = 0;
    bool writingEnded = false;

    std::unique_ptr<StagedFile> staged;
    std::unique_ptr<juce::OutputStream> output;
    std::unique_ptr<juce::FileInputStream> input;
    int channels;
    juce::int64 length = 0;
    std::vector<float> interleaved;
    static constexpr int framesPerRead = 32768;
    std::vector<float> pending; // frames appended, not yet handed to the file
    int pendingFrames = 0;
    juce::int64 readStart = 0; // the frames last read from the file, in `interleaved`
    int readLength = 0;
};
} // namespace render
