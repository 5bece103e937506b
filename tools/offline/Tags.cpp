/*
 * Checks tag names against the fixed list and writes tags into an existing audio file through
 * TagLib. writeTags() picks the TagLib class from the given file type, gathers the tags in one
 * property map and saves them in place, so the file must be fully written and flushed beforehand.
 */
#include "tools/offline/Tags.h"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <memory>

namespace render
{
// Ignores case, so "Title" is accepted as "title"; writeTags() does not call this check itself.
bool isTagKey (const juce::String& key)
{
    for (const auto* known : tagKeys)
        if (key.equalsIgnoreCase (known))
            return true;
    return false;
}

namespace
{
std::unique_ptr<TagLib::File> openForTags (const char* path, FileType type)
{
    switch (type)
    {
        case FileType::mp3:
            // False skips reading the audio properties, such as length and bit rate, which writing
            // tags does not need.
            return std::make_unique<TagLib::MPEG::File> (path, false);
        case FileType::vorbis:
            return std::make_unique<TagLib::Ogg::Vorbis::File> (path, false);
        case FileType::opus:
            return std::make_unique<TagLib::Ogg::Opus::File> (path, false);
        case FileType::flac:
            return std::make_unique<TagLib::FLAC::File> (path, false);
        case FileType::wav:
            return std::make_unique<TagLib::RIFF::WAV::File> (path, false);
        case FileType::aiff:
            return std::make_unique<TagLib::RIFF::AIFF::File> (path, false);
    }
    return nullptr;
}
} // namespace

juce::Result writeTags (const juce::File& file, FileType type, const std::vector<Tag>& tags)
{
    // Without tags the file is not even opened, so its bytes stay as they are.
    if (tags.empty())
        return juce::Result::ok();
    const auto path = file.getFullPathName();
    auto tagged = openForTags (path.toRawUTF8(), type);
    if (tagged == nullptr || ! tagged->isValid())
        return juce::Result::fail ("cannot be opened to write its tags");
    TagLib::PropertyMap properties;
    // Keys are upper-cased, "title" becoming "TITLE", and a repeated key keeps only its last
    // value.
    for (const auto& tag : tags)
        properties.replace (TagLib::String (tag.key.toUpperCase().toRawUTF8(), TagLib::String::UTF8),
                            TagLib::StringList (TagLib::String (tag.value.toRawUTF8(), TagLib::String::UTF8)));
    tagged->setProperties (properties);
    // Until this call the tags have changed only in memory.
    if (! tagged->save())
        return juce::Result::fail ("its tags could not be written");
    return juce::Result::ok();
}
} // namespace render
