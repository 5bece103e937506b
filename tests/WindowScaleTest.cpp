#include "EditorProbe.h"
#include "TestSignals.h"

#include "editor/WindowSize.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

using testing_signals::click;

namespace
{
const juce::File referenceFolder = juce::File (TESK_STATE_FIXTURES_DIR).getChildFile ("editor");

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight();
    auto count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}

// The picture as a screenshot file holds it: the right edge's last column is not quite opaque,
// and its colours come back from the file rounded.
juce::Image asPng (const juce::Image& image)
{
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat().writeImageToStream (image, encoded);
    return juce::ImageFileFormat::loadFrom (encoded.getData(), encoded.getDataSize());
}

// Root mean square of the brightness gradient (forward differences) over an area, in levels per
// pixel. An enlarged picture spreads each edge over twice the pixels: its total rise stays, but
// every step is half as high, so the squares sum to half. A plain mean of the steps would only
// notice detail that is missing altogether, not an edge gone soft.
double gradientStrength (const juce::Image& image, juce::Rectangle<int> area)
{
    const auto brightness = [&image] (int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        return 0.2126 * c.getRed() + 0.7152 * c.getGreen() + 0.0722 * c.getBlue();
    };
    auto sum = 0.0;
    auto count = 0;
    for (int y = area.getY(); y < area.getBottom() - 1; ++y)
        for (int x = area.getX(); x < area.getRight() - 1; ++x)
        {
            const auto here = brightness (x, y);
            const auto dx = brightness (x + 1, y) - here;
            const auto dy = brightness (x, y + 1) - here;
            sum += dx * dx + dy * dy;
            ++count;
        }
    return count > 0 ? std::sqrt (sum / count) : 0.0;
}

// The 100 % picture enlarged by two with the framework's high-quality resampling.
juce::Image enlargedByTwo (const juce::Image& picture)
{
    juce::Image enlarged (juce::Image::RGB, 2 * picture.getWidth(), 2 * picture.getHeight(), true);
    juce::Graphics g (enlarged);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (picture, juce::AffineTransform::scale (2.0f));
    return enlarged;
}

// Points the user's configuration folder at an empty one of its own for the test's lifetime.
class ScopedConfigFolder
{
public:
    ScopedConfigFolder()
    {
        if (const auto* previous = std::getenv ("XDG_CONFIG_HOME"))
            saved = previous;
        folder.createDirectory();
        ::setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedConfigFolder()
    {
        if (saved)
            ::setenv ("XDG_CONFIG_HOME", saved->c_str(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
        folder.deleteRecursively();
    }

    const juce::File folder = juce::File::createTempFile ("config");

private:
    std::optional<std::string> saved;
};

// Holds the editor as a host's window does and takes the size the editor asks for, or refuses.
class HostWindow : public juce::Component
{
public:
    explicit HostWindow (juce::Component& editor, bool followsIn) : follows (followsIn)
    {
        addAndMakeVisible (editor);
        setSize (editor.getWidth(), editor.getHeight());
    }

    void childBoundsChanged (juce::Component* child) override
    {
        if (follows)
            setSize (child->getBoundsInParent().getRight(), child->getBoundsInParent().getBottom());
    }

    const bool follows;
};

class WindowScale : public testing::Test
{
protected:
    std::unique_ptr<TESKDynamicsAudioProcessorEditor> open()
    {
        return std::unique_ptr<TESKDynamicsAudioProcessorEditor> (
            dynamic_cast<TESKDynamicsAudioProcessorEditor*> (processor.createEditor()));
    }

    static juce::Image render (TESKDynamicsAudioProcessorEditor& editor, float scale)
    {
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
    }

    ScopedConfigFolder config;
    TESKDynamicsAudioProcessor processor;
};
} // namespace

TEST_F (WindowScale, AtFullSizeBothPagesArePixelForPixelTheReference)
{
    // The references are the window as it was drawn before it could be scaled.
    for (const auto deessPage : { false, true })
    {
        const auto name = deessPage ? "deess-100.png" : "main-100.png";
        SCOPED_TRACE (name);
        const auto reference = juce::ImageFileFormat::loadFrom (referenceFolder.getChildFile (name));
        ASSERT_TRUE (reference.isValid());

        auto editor = open();
        if (deessPage)
            click (EditorProbe (*editor).deessPageButton());
        const auto image = asPng (render (*editor, 1.0f));
        EXPECT_EQ (image.getWidth(), 840);
        EXPECT_EQ (image.getHeight(), 560);
        EXPECT_EQ (differingPixels (image, reference), 0);
    }
}

TEST_F (WindowScale, AtTwiceTheSizeTheKnobsAndMeterAreSharperThanTheFullSizePictureEnlarged)
{
    auto editor = open();
    const auto full = render (*editor, 1.0f);
    const auto sharp = render (*editor, 2.0f);
    ASSERT_EQ (sharp.getWidth(), 1680);
    ASSERT_EQ (sharp.getHeight(), 1120);

    const auto enlarged = enlargedByTwo (full);

    std::vector<juce::Rectangle<int>> areas { { 318, 113, 204, 204 }, // meter face and glass
                                              { 35, 177, 114, 114 },
                                              { 179, 177, 114, 114 },
                                              { 547, 177, 114, 114 },
                                              { 691, 177, 114, 114 } };
    for (size_t place = 0; place < panel::benchRow.size(); ++place)
        areas.push_back (panel::benchPlace (place).knob);

    for (const auto& area : areas)
    {
        SCOPED_TRACE (area.toString());
        const auto sharpness = gradientStrength (sharp, area * 2);
        const auto blurred = gradientStrength (enlarged, area * 2);
        EXPECT_GE (sharpness, 1.3 * blurred) << sharpness << " against " << blurred;
    }
}

TEST_F (WindowScale, AtTwiceTheSizeTheWoodIsAsSharpAsAtFullSize)
{
    // The panel is stored with twice the pixels the window has at 100 %, so at 200 % its grain,
    // mitres and screws should be as crisp per screen pixel as they are at 100 %. An edge that is
    // equally sharp at both sizes is twice as steep per pixel as the same edge enlarged, so the
    // gradient's root mean square comes out about the square root of two times the enlarged
    // picture's; 1.4 is asked. The panel's old 1536 pixels, enlarged by a tenth, gave 1.26 to 1.54.
    auto editor = open();
    const auto full = render (*editor, 1.0f);
    const auto sharp = render (*editor, 2.0f);

    const auto enlarged = enlargedByTwo (full);

    const std::vector<juce::Rectangle<int>> woodOnly { { 60, 30, 200, 100 },    // the field, upper left
                                                       { 560, 80, 70, 60 },     // the field right of the title
                                                       { 0, 0, 56, 56 },        // frame corner: mitre and screw
                                                       { 100, 526, 120, 34 } }; // the frame's lower member
    for (const auto& area : woodOnly)
    {
        SCOPED_TRACE (area.toString());
        const auto sharpness = gradientStrength (sharp, area * 2);
        const auto blurred = gradientStrength (enlarged, area * 2);
        EXPECT_GE (sharpness, 1.4 * blurred) << sharpness << " against " << blurred;
    }
}

TEST_F (WindowScale, TheMenuOffersEverySizeAndTicksTheCurrentOne)
{
    auto editor = open();
    HostWindow host (*editor, true);

    for (const auto chosen : { 175, 100 })
    {
        const auto menu = editor->createSizeMenu();
        juce::StringArray texts, ticked;
        const juce::PopupMenu::Item* item = nullptr;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& entry = it.getItem();
            if (entry.isSectionHeader)
                continue;
            texts.add (entry.text);
            if (entry.isTicked)
                ticked.add (entry.text);
            if (entry.text == juce::String (chosen) + " %")
                item = &entry;
        }
        EXPECT_EQ (texts.joinIntoString (","), "100 %,125 %,150 %,175 %,200 %");
        EXPECT_EQ (ticked.joinIntoString (","), juce::String (editor->getUserPercent()) + " %");
        ASSERT_NE (item, nullptr);
        item->action();

        const auto scale = static_cast<float> (chosen) / 100.0f;
        EXPECT_EQ (editor->getUserPercent(), chosen);
        EXPECT_EQ (editor->getWidth(), 840) << "the layout keeps its units";
        EXPECT_EQ (host.getWidth(), juce::roundToInt (840 * scale));
        EXPECT_EQ (host.getHeight(), juce::roundToInt (560 * scale));
    }
}

TEST_F (WindowScale, AHostThatRefusesTheSizeKeepsTheOldOneAndTheMenuSaysSo)
{
    auto editor = open();
    HostWindow host (*editor, false);
    editor->chooseUserPercent (150);
    EXPECT_EQ (editor->getUserPercent(), 100);
    EXPECT_TRUE (editor->getTransform().isIdentity());
    EXPECT_EQ (windowsize::readPercent (windowsize::preferenceFile()), 100);
    EXPECT_FALSE (windowsize::preferenceFile().exists()) << "a refused size is not kept";
}

TEST_F (WindowScale, TheChoiceReachesTheNextWindowAndNeverTheSavedState)
{
    juce::MemoryBlock before;
    processor.getStateInformation (before);
    {
        auto editor = open();
        for (const auto percent : windowsize::percents)
        {
            editor->chooseUserPercent (percent);
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            EXPECT_EQ (state, before) << percent;
        }
        editor->chooseUserPercent (150);
    }
    EXPECT_EQ (windowsize::preferenceFile().getParentDirectory().getParentDirectory(), config.folder);

    auto next = open();
    EXPECT_EQ (next->getUserPercent(), 150);
    EXPECT_EQ (next->getTransform(), juce::AffineTransform::scale (1.5f));
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    EXPECT_EQ (state, before);
}

TEST_F (WindowScale, TheHostsScaleMultipliesTheUsersOnce)
{
    auto editor = open();
    editor->chooseUserPercent (150);
    editor->setScaleFactor (2.0f);
    EXPECT_EQ (editor->getTransform(), juce::AffineTransform::scale (3.0f));
    EXPECT_EQ (editor->getWidth(), 840);

    // The host's scale is not the user's choice and is never kept as one.
    auto next = open();
    EXPECT_EQ (next->getTransform(), juce::AffineTransform::scale (1.5f));

    for (const auto broken : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        editor->setScaleFactor (broken);
        EXPECT_EQ (editor->getTransform(), juce::AffineTransform::scale (1.5f)) << broken;
    }
}

TEST_F (WindowScale, ABrokenSettingsFileGivesTheFullSize)
{
    const auto file = windowsize::preferenceFile();
    const auto properties = [] (const char* format, const char* percent)
    {
        return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n")
               + "<VALUE name=\"format\" val=\"" + format + "\"/>\n" + "<VALUE name=\"windowSizePercent\" val=\""
               + percent + "\"/>\n</PROPERTIES>\n";
    };

    const struct
    {
        const char* what;
        juce::String content;
        int expected;
    } cases[] = {
        { "a good file", properties ("1", "175"), 175 },
        { "no file", {}, 100 },
        { "not XML", "\x89PNG garbage <<", 100 },
        { "an empty file", "", 100 },
        { "a newer version", properties ("2", "150"), 100 },
        { "no version", properties ("", "150"), 100 },
        { "above the range", properties ("1", "250"), 100 },
        { "below the range", properties ("1", "50"), 100 },
        { "zero", properties ("1", "0"), 100 },
        { "negative", properties ("1", "-150"), 100 },
        { "between the menu's sizes", properties ("1", "130"), 100 },
        { "a fraction", properties ("1", "1.5"), 100 },
        { "not a number", properties ("1", "big"), 100 },
        { "a folder in its place", {}, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        file.getParentDirectory().deleteRecursively();
        file.getParentDirectory().createDirectory();
        if (juce::String (c.what) == "a folder in its place")
        {
            file.createDirectory();
        }
        else if (juce::String (c.what) != "no file")
        {
            ASSERT_TRUE (file.replaceWithText (c.content));
        }

        EXPECT_EQ (windowsize::readPercent (file), c.expected);
        auto editor = open();
        EXPECT_EQ (editor->getUserPercent(), c.expected);
        EXPECT_EQ (editor->getTransform(), juce::AffineTransform::scale (static_cast<float> (c.expected) / 100.0f));
    }
}

namespace
{
// An image whose bytes are given pixel by pixel, channel by channel, as the framework stores them.
juce::Image imageOfBytes (juce::Image::PixelFormat format, int width, int height, const std::vector<int>& bytes)
{
    juce::Image image (format, width, height, false);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    size_t next = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * data.pixelStride; ++x)
            data.getLinePointer (y)[x] = static_cast<juce::uint8> (bytes.at (next++));
    return image;
}

std::vector<int> bytesOf (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    std::vector<int> bytes;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth() * data.pixelStride; ++x)
            bytes.push_back (data.getLinePointer (y)[x]);
    return bytes;
}
} // namespace

TEST (ExactHalf, EachBlocksMeanIsRoundedWithHalvesGoingUp)
{
    // The art generator quantises the stored images against this very rounding, so it must not
    // drift: one level off anywhere and the window at 100 % is no longer the one it was.
    struct Case
    {
        std::array<int, 4> block;
        int mean;
    };
    const std::vector<Case> cases { { { 0, 0, 0, 0 }, 0 },           { { 255, 255, 255, 255 }, 255 },
                                    { { 0, 0, 0, 1 }, 0 },           { { 0, 0, 1, 1 }, 1 },
                                    { { 1, 1, 1, 2 }, 1 },           { { 1, 1, 2, 2 }, 2 },
                                    { { 1, 2, 2, 2 }, 2 },           { { 10, 20, 30, 41 }, 25 },
                                    { { 254, 255, 255, 255 }, 255 }, { { 0, 255, 0, 255 }, 128 } };
    for (const auto& [block, mean] : cases)
    {
        SCOPED_TRACE (testing::PrintToString (block));
        // Every channel of a pixel carries the pixel's value, so the block is also a valid
        // premultiplied (opaque or dimmed grey) colour.
        std::vector<int> bytes;
        for (const auto value : block)
            bytes.insert (bytes.end(), 4, value);
        // block order: top left, top right, bottom left, bottom right
        const auto half = panel::halveExactly (imageOfBytes (juce::Image::ARGB, 2, 2, bytes));
        ASSERT_EQ (half.getBounds(), juce::Rectangle<int> (1, 1));
        EXPECT_EQ (bytesOf (half), std::vector<int> (4, mean));
    }
}

TEST (ExactHalf, KeepsTheFormatAndEveryChannelAndBlockApart)
{
    // RGB, 4 x 2: the left block's channels differ from each other, the right block is flat.
    const auto half =
        panel::halveExactly (imageOfBytes (juce::Image::RGB, 4, 2, { 0,  100, 250, 10, 101, 249, 7, 7, 7, 7, 7, 7, //
                                                                     20, 102, 248, 30, 103, 247, 9, 9, 9, 9, 9, 9 }));
    ASSERT_EQ (half.getFormat(), juce::Image::RGB);
    ASSERT_EQ (half.getBounds(), juce::Rectangle<int> (2, 1));
    // 60 / 4 = 15; 406 / 4 = 101.5 goes up; 994 / 4 = 248.5 goes up; 32 / 4 = 8
    EXPECT_EQ (bytesOf (half), (std::vector<int> { 15, 102, 249, 8, 8, 8 }));
}

TEST (ExactHalf, AnOddOrEmptyImageHasNoExactHalf)
{
    EXPECT_TRUE (panel::halveExactly ({}).isNull());
    EXPECT_TRUE (panel::halveExactly (juce::Image (juce::Image::ARGB, 3, 2, true)).isNull());
    EXPECT_TRUE (panel::halveExactly (juce::Image (juce::Image::RGB, 2, 3, true)).isNull());
    EXPECT_FALSE (panel::halveExactly (juce::Image (juce::Image::RGB, 2, 2, true)).isNull());
}
