#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace render
{
// A file that appears under its final name only once it has been written in full: the bytes go to
// a hidden temporary file in the same folder, which is renamed into place by commit(), so a
// failure or an interruption never leaves a half-written file under the name the user asked for.
class StagedFile
{
public:
    // Creates the temporary file beside `target`; on failure returns nullptr and sets `error`.
    // Writes smaller than `bufferBytes` are gathered before they go to the system.
    static std::unique_ptr<StagedFile> create (const juce::File& target, juce::String& error,
                                               size_t bufferBytes = 16384);

    ~StagedFile();

    const juce::File& getTarget() const noexcept { return target; }
    const juce::File& getTemporary() const noexcept { return temporary; }

    // The stream to write into. The returned stream does not own the file; it may be handed to an
    // owner that deletes it (an audio writer does) while this object keeps the file's status.
    std::unique_ptr<juce::OutputStream> createStream();

    // Whether everything written so far reached the file.
    juce::Result getWriteStatus() const;

    // Hands what was written so far to the file, so that it may be opened by name and changed
    // there (its tags written) before it is put in place.
    juce::Result flush();

    // Flushes the data to the disk and renames it into place. Without `replace`, an existing
    // target is never touched and the commit fails.
    juce::Result commit (bool replace);

private:
    StagedFile (juce::File target, juce::File temporary);

    juce::File target;
    juce::File temporary;
    std::unique_ptr<juce::FileOutputStream> stream;
    bool writeFailed = false;
    bool committed = false;
};

// Whether the two names lead to the same file, through symbolic links, relative parts and hard
// links alike. A name that does not exist yet is compared by its real folder and its file name.
bool isSameFile (const juce::File& a, const juce::File& b);

// Writes a small file in one piece through a StagedFile.
juce::Result writeFileSafely (const juce::File& target, const juce::MemoryBlock& data, bool replace);
} // namespace render
