#pragma once

#include "tools/offline/AudioFiles.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace render
{
// A tag as given on the command line: "title" and "Episode 12".
struct Tag
{
    juce::String key;
    juce::String value;
};

// The keys a result can be tagged with, in the command line's words.
inline constexpr const char* tagKeys[] = { "title", "artist", "album", "date", "genre", "comment", "tracknumber" };

bool isTagKey (const juce::String& key);

// Writes the tags into a finished file in its format's own way, through TagLib: ID3v2 in MP3 and
// AIFF, Vorbis comments in Ogg Vorbis, Opus and FLAC, an INFO list (and ID3v2) in WAV. The file's
// name need not end in its extension.
juce::Result writeTags (const juce::File& file, FileType type, const std::vector<Tag>& tags);
} // namespace render
