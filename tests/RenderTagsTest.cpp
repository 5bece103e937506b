/*
 * Renders a second of audio to six output formats with a full set of tags, then reads the tags
 * back with ffprobe. probeTags folds the container's and the stream's tags into one lower-case
 * set, so the same expectations serve every format. The second test hands over bad tags and
 * expects a usage error with no output.
 */
#include "tests/RenderFixture.h"

namespace
{
// The tags ffprobe reads of a file, its container's and its stream's, keys in lower case.
juce::NamedValueSet probeTags (const juce::File& file)
{
    juce::ChildProcess ffprobe;
    juce::NamedValueSet tags;
    // Without a runnable ffprobe the set stays empty, and the title comparison then fails against
    // an empty string.
    if (! ffprobe.start (juce::StringArray { "ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags",
                                             "-of", "json", file.getFullPathName() }))
        return tags;
    const auto parsed = juce::JSON::parse (ffprobe.readAllProcessOutput());
    const auto take = [&] (const juce::var& object)
    {
        // A missing "tags" entry has no dynamic object and is skipped. Stream tags are taken after
        // the container's, so on a shared key the stream's value stays.
        if (auto* dynamic = object.getDynamicObject())
            for (const auto& property : dynamic->getProperties())
                tags.set (property.name.toString().toLowerCase(), property.value);
    };
    take (parsed["format"]["tags"]);
    if (const auto* streams = parsed["streams"].getArray())
        for (const auto& stream : *streams)
            take (stream["tags"]);
    return tags;
}

class RenderTags : public RenderFixture
{
};
} // namespace

TEST_F (RenderTags, EachFormatCarriesTheTagsInItsOwnWay)
{
    writeAudio ("in.wav", programme (2, 44100, 44100.0), 44100.0, 16);
    const juce::String tags = "--tag title=Episode_12 --tag artist=The_Narrator --tag album=Season_Two "
                              "--tag date=2026 --tag genre=Podcast --tag comment=Recorded_at_home --tag tracknumber=12";
    for (const auto* output : { "out.mp3", "out.ogg", "out.opus", "out.flac", "out.wav", "out.aiff" })
    {
        SCOPED_TRACE (output);
        const auto result = run ("in.wav " + juce::String (output) + " -q " + tags);
        ASSERT_EQ (result.status, 0) << result.err;
        const auto read = probeTags (file (output));
        EXPECT_EQ (read["title"].toString(), "Episode_12");
        EXPECT_EQ (read["artist"].toString(), "The_Narrator");
        EXPECT_EQ (read["album"].toString(), "Season_Two");
        EXPECT_TRUE (read["date"].toString() == "2026" || read["date"].toString().startsWith ("2026"))
            << read["date"].toString();
        EXPECT_EQ (read["genre"].toString(), "Podcast");
        EXPECT_EQ (read["comment"].toString(), "Recorded_at_home");
        // ID3v2 and RIFF INFO name it "track", Vorbis comments "tracknumber".
        EXPECT_EQ (read.contains ("track") ? read["track"].toString() : read["tracknumber"].toString(), "12");

        // The audio is still what it was: the tags went beside it.
        const auto untagged = juce::String ("plain") + file (output).getFileExtension();
        ASSERT_EQ (run ("in.wav " + untagged + " -q").status, 0);
        EXPECT_TRUE (probeTags (file (untagged)).isEmpty() || ! probeTags (file (untagged)).contains ("title"));
    }
}

TEST_F (RenderTags, AnUnknownKeyIsRefusedBeforeAnythingIsTouched)
{
    writeAudio ("in.wav", programme (2, 4410, 44100.0), 44100.0, 16);
    // In turn: a key that is not known, a key with no "=value", and a value with an empty key.
    for (const auto* tag : { "mood=calm", "title", "=x" })
    {
        SCOPED_TRACE (tag);
        const auto result = run ("in.wav out.mp3 --tag " + juce::String (tag));
        EXPECT_EQ (result.status, 2);
        // One line naming the option, with no usage text or second message around it.
        EXPECT_EQ (juce::StringArray::fromLines (juce::String (result.err).trim()).size(), 1) << result.err;
        EXPECT_TRUE (juce::String (result.err).contains ("--tag")) << result.err;
        EXPECT_FALSE (file ("out.mp3").exists());
    }
}
