#include "tools/offline/StagedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
namespace
{
juce::String describeErrno (int error)
{
    return juce::String (std::strerror (error));
}

// Audio writers delete the stream they are given when they close; the file stream itself must
// outlive them so that a failure while the writer finishes its header is still seen at commit.
class BorrowedStream final : public juce::OutputStream
{
public:
    BorrowedStream (juce::FileOutputStream& targetStream, bool& failedFlag) : target (targetStream), failed (failedFlag)
    {
    }

    void flush() override { target.flush(); }

    bool setPosition (juce::int64 position) override { return record (target.setPosition (position)); }

    juce::int64 getPosition() override { return target.getPosition(); }

    bool write (const void* data, size_t numBytes) override { return record (target.write (data, numBytes)); }

private:
    bool record (bool ok)
    {
        failed = failed || ! ok;
        return ok;
    }

    juce::FileOutputStream& target;
    bool& failed;
};

juce::String realPathOf (const juce::File& file)
{
    char* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return {};
    const juce::String path (juce::CharPointer_UTF8 { resolved });
    std::free (resolved);
    return path;
}

juce::String canonicalName (const juce::File& file)
{
    if (const auto resolved = realPathOf (file); resolved.isNotEmpty())
        return resolved;
    if (const auto folder = realPathOf (file.getParentDirectory()); folder.isNotEmpty())
        return folder + "/" + file.getFileName();
    return file.getFullPathName();
}

// A rename is only durable once the folder that holds the new name is on the disk as well.
void syncFolder (const juce::File& folder)
{
    const auto descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    if (descriptor >= 0)
    {
        ::fsync (descriptor);
        ::close (descriptor);
    }
}

mode_t currentUmask()
{
    const auto mask = ::umask (0);
    ::umask (mask);
    return mask;
}

// Renames without ever replacing an existing file, also when another program creates the target
// between our check and the rename.
int renameWithoutReplacing (const char* from, const char* to)
{
    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // File systems without the flag still refuse to link over an existing name.
    if (::link (from, to) != 0)
        return -1;
    ::unlink (from);
    return 0;
}
} // namespace

StagedFile::StagedFile (juce::File targetFile, juce::File temporaryFile)
    : target (std::move (targetFile)), temporary (std::move (temporaryFile))
{
}

std::unique_ptr<StagedFile> StagedFile::create (const juce::File& target, juce::String& error, size_t bufferBytes)
{
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
    {
        error = "the folder " + folder.getFullPathName() + " does not exist";
        return nullptr;
    }

    // Hidden, and with a suffix no audio program reads, so that nobody mistakes it for a result.
    const auto stem = target.getFileName().substring (0, 200);
    auto pattern = (folder.getChildFile ("." + stem + ".XXXXXX.part").getFullPathName()).toStdString();
    const auto descriptor = ::mkstemps (pattern.data(), 5);
    if (descriptor < 0)
    {
        error = "cannot create a file in " + folder.getFullPathName() + ": " + describeErrno (errno);
        return nullptr;
    }
    // mkstemps makes the file private; the result gets the permissions any new file would get.
    ::fchmod (descriptor, static_cast<mode_t> (0666) & ~currentUmask());
    ::close (descriptor);

    std::unique_ptr<StagedFile> staged (new StagedFile (target, juce::File (juce::String (pattern))));
    staged->stream = std::make_unique<juce::FileOutputStream> (staged->temporary, bufferBytes);
    if (! staged->stream->openedOk())
    {
        error = "cannot write in " + folder.getFullPathName() + ": " + staged->stream->getStatus().getErrorMessage();
        return nullptr;
    }
    return staged;
}

StagedFile::~StagedFile()
{
    stream.reset();
    if (! committed)
        temporary.deleteFile();
}

std::unique_ptr<juce::OutputStream> StagedFile::createStream()
{
    return std::make_unique<BorrowedStream> (*stream, writeFailed);
}

juce::Result StagedFile::getWriteStatus() const
{
    if (stream == nullptr)
        return juce::Result::ok();
    if (const auto status = stream->getStatus(); status.failed())
        return juce::Result::fail ("writing failed: " + status.getErrorMessage());
    if (writeFailed)
        return juce::Result::fail ("writing failed: not all data reached the disk");
    return juce::Result::ok();
}

juce::Result StagedFile::flush()
{
    if (stream != nullptr)
        stream->flush();
    return getWriteStatus();
}

juce::Result StagedFile::commit (bool replace)
{
    if (committed)
        return juce::Result::ok();

    stream->flush();
    if (const auto status = getWriteStatus(); status.failed())
        return status;
    stream.reset();

    const auto from = temporary.getFullPathName();
    const auto to = target.getFullPathName();
    const auto renamed = replace ? std::rename (from.toRawUTF8(), to.toRawUTF8())
                                 : renameWithoutReplacing (from.toRawUTF8(), to.toRawUTF8());
    if (renamed != 0)
    {
        if (errno == EEXIST)
            return juce::Result::fail ("already exists (use --force to replace it)");
        return juce::Result::fail ("cannot be put in place: " + describeErrno (errno));
    }

    committed = true;
    syncFolder (target.getParentDirectory());
    return juce::Result::ok();
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat first
    {
    };
    struct stat second
    {
    };
    if (::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return canonicalName (a) == canonicalName (b);
}

juce::Result writeFileSafely (const juce::File& target, const juce::MemoryBlock& data, bool replace)
{
    juce::String error;
    auto staged = StagedFile::create (target, error);
    if (staged == nullptr)
        return juce::Result::fail (error);
    if (auto out = staged->createStream(); ! out->write (data.getData(), data.getSize()))
        return juce::Result::fail ("writing failed");
    return staged->commit (replace);
}
} // namespace render
