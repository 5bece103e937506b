// The embedded image table: names, order, lookups, and the pixel facts the
// editor relies on (PNG header, filmstrip rotation and lighting, meter scale).

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include "BinaryData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace
{
constexpr int colourRgb = 2;
constexpr int colourRgba = 6;

// What the tests expect of one embedded image. Data and size come from BinaryData, to be held
// against the lookup; the shape is held against the PNG's own header.
struct ExpectedResource
{
    const char* name;
    const char* fileName;
    const char* data;
    int size;
    int width;
    int height;
    int colourType;
};

// Builds a row from one symbol so that name, data and size cannot drift apart: bench_png gives the
// string "bench_png", BinaryData::bench_png and BinaryData::bench_pngSize. The file name is passed
// separately because its dot cannot stand in an identifier.
#define TESK_RES(sym, file, w, h, ct)                                                                                  \
    {                                                                                                                  \
#sym, file, BinaryData::sym, BinaryData::sym##Size, w, h, ct                                                   \
    }

// In the order of namedResourceList.
const std::array<ExpectedResource, 24> expected { {
    TESK_RES (oak_panel_png, "oak_panel.png", 3072, 2048, colourRgb),
    TESK_RES (walnut_vu_no_needle_png, "walnut_vu_no_needle.png", 1600, 1600, colourRgba),
    TESK_RES (vu_shadow_png, "vu_shadow.png", 480, 480, colourRgba),
    TESK_RES (vu_glass_png, "vu_glass.png", 284, 284, colourRgba),
    TESK_RES (bench_png, "bench.png", 1504, 284, colourRgba),
    TESK_RES (light_overlay_png, "light_overlay.png", 1680, 1120, colourRgba),
    TESK_RES (knob_strip_skirted_png, "knob_strip_skirted.png", 2112, 1408, colourRgba),
    TESK_RES (socket_big_png, "socket_big.png", 228, 228, colourRgba),
    TESK_RES (socket_small_png, "socket_small.png", 188, 188, colourRgba),
    TESK_RES (socket_detail_png, "socket_detail.png", 220, 220, colourRgba),
    TESK_RES (toggle2_on_png, "toggle2_on.png", 160, 248, colourRgba),
    TESK_RES (toggle2_bypass_png, "toggle2_bypass.png", 160, 248, colourRgba),
    TESK_RES (btn_voice_up_png, "btn_voice_up.png", 256, 80, colourRgba),
    TESK_RES (btn_voice_down_png, "btn_voice_down.png", 256, 80, colourRgba),
    TESK_RES (btn_pulse_up_png, "btn_pulse_up.png", 256, 80, colourRgba),
    TESK_RES (btn_pulse_down_png, "btn_pulse_down.png", 256, 80, colourRgba),
    TESK_RES (btn_deess_up_png, "btn_deess_up.png", 256, 80, colourRgba),
    TESK_RES (btn_deess_down_png, "btn_deess_down.png", 256, 80, colourRgba),
    TESK_RES (btn_back_up_png, "btn_back_up.png", 256, 80, colourRgba),
    TESK_RES (btn_back_down_png, "btn_back_down.png", 256, 80, colourRgba),
    TESK_RES (btn_listen_up_png, "btn_listen_up.png", 256, 80, colourRgba),
    TESK_RES (btn_listen_down_png, "btn_listen_down.png", 256, 80, colourRgba),
    TESK_RES (btn_delta_up_png, "btn_delta_up.png", 256, 80, colourRgba),
    TESK_RES (btn_delta_down_png, "btn_delta_down.png", 256, 80, colourRgba),
} };

#undef TESK_RES

// The lookup's hash: times 31 plus each byte taken as signed, wrapping at 32 bits.
uint32_t nameHash (const char* s)
{
    // Unsigned, so that the wrap at 32 bits is well defined. For "abc" the value goes 97, 97 * 31
    // + 98 = 3105, 3105 * 31 + 99 = 96354, which is 0x17862.
    uint32_t h = 0;
    for (; *s != 0; ++s)
        h = h * 31u + static_cast<uint32_t> (static_cast<int32_t> (static_cast<signed char> (*s)));
    return h;
}

// Reads a PNG integer, most significant byte first, on a machine of either byte order: 00 00 06 40
// gives 6 * 256 + 64 = 1600. The caller makes sure that four bytes are there.
uint32_t bigEndian32 (const unsigned char* p)
{
    return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | uint32_t (p[3]);
}

juce::Image decode (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
}

// Weighted brightness from 0 to 255; the weights add up to 1, so white gives 255. Alpha plays no
// part, so a caller that cares about transparency has to check it separately.
float luma (juce::Colour c)
{
    return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue();
}

constexpr double pi = 3.14159265358979323846;
} // namespace

TEST (Resources, TableListsTheImagesInOrder)
{
    // Fatal, because the loop below indexes both BinaryData lists up to expected.size() and would
    // read past their end if they were shorter.
    ASSERT_EQ (BinaryData::namedResourceListSize, static_cast<int> (expected.size()));

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_STREQ (BinaryData::namedResourceList[i], expected[i].name);
        EXPECT_STREQ (BinaryData::originalFilenames[i], expected[i].fileName);
    }
}

TEST (Resources, EveryImageIsAPngOfTheRightShape)
{
    static const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.name);
        int size = -1;
        const char* data = BinaryData::getNamedResource (e.name, size);
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (data, e.data);
        EXPECT_EQ (size, e.size);
        // 8 bytes of signature, 8 of chunk length and type and 13 of header data make 29, so the
        // highest offset read below, 28, is inside the array. That is why this check is fatal.
        ASSERT_GT (size, 8 + 8 + 13);

        const auto* bytes = reinterpret_cast<const unsigned char*> (data);
        EXPECT_EQ (std::memcmp (bytes, signature, sizeof (signature)), 0);

        // The first chunk must be a 13-byte IHDR.
        EXPECT_EQ (bigEndian32 (bytes + 8), 13u);
        EXPECT_EQ (std::memcmp (bytes + 12, "IHDR", 4), 0);
        EXPECT_EQ (bigEndian32 (bytes + 16), static_cast<uint32_t> (e.width));
        EXPECT_EQ (bigEndian32 (bytes + 20), static_cast<uint32_t> (e.height));
        EXPECT_EQ (bytes[24], 8) << "bit depth";
        EXPECT_EQ (bytes[25], e.colourType) << "colour type";
        EXPECT_EQ (bytes[28], 0) << "interlace";
    }
}

TEST (Resources, NoTwoNamesShareAHash)
{
    std::set<uint32_t> seen;
    for (const auto& e : expected)
        EXPECT_TRUE (seen.insert (nameHash (e.name)).second) << e.name;
}

TEST (Resources, HashMatchesTheKnownExamples)
{
    EXPECT_EQ (nameHash ("oak_panel_png"), 0xDF9F7588u);
    EXPECT_EQ (static_cast<int32_t> (nameHash ("oak_panel_png")), -543197816);
    EXPECT_EQ (nameHash ("btn_back_up_png"), 0xD61A537Au);
    EXPECT_EQ (nameHash ("abc"), 0x00017862u);
    EXPECT_EQ (nameHash (""), 0u);
}

TEST (Resources, LookupRejectsWhatIsNotAResourceName)
{
    // Null, empty, the file name with its dot, a name cut short and one in the wrong case. The
    // cast gives nullptr the type const char*; without it the list would have no common element
    // type to deduce.
    for (const char* bad : { static_cast<const char*> (nullptr), "", "oak_panel.png", "oak_panel", "OAK_PANEL_PNG" })
    {
        SCOPED_TRACE (bad == nullptr ? "(null)" : bad);
        // A nonzero start shows that a failed lookup writes 0 and does not just leave the caller's
        // value alone.
        int size = 12345;
        EXPECT_EQ (BinaryData::getNamedResource (bad, size), nullptr);
        EXPECT_EQ (size, 0);
    }

    // Same hash as bench_png, different name.
    ASSERT_EQ (nameHash ("bench_qOg"), nameHash ("bench_png"));
    // The names differ in two neighbouring letters that cancel out: q is one above p, which adds
    // 31 after the multiplication, and O is 31 below n. A lookup that went by the hash without
    // comparing the name would return the bench image here.
    int collidingSize = 12345;
    EXPECT_EQ (BinaryData::getNamedResource ("bench_qOg", collidingSize), nullptr);
    EXPECT_EQ (collidingSize, 0);

    int size = 0;
    EXPECT_EQ (BinaryData::getNamedResource ("oak_panel_png", size), BinaryData::oak_panel_png);
    EXPECT_EQ (size, BinaryData::oak_panel_pngSize);
}

TEST (Resources, OriginalFilenameLookup)
{
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("toggle2_bypass_png"), "toggle2_bypass.png");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("btn_delta_down_png"), "btn_delta_down.png");
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("toggle2_bypass.png"), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("no_such_png"), nullptr);
}

// Run in a child process: a lookup that compares names without checking for
// null would crash, and that must fail this test, not end the whole run.
TEST (ResourcesDeathTest, OriginalFilenameOfNullIsNull)
{
    // The child turns the result into its exit code, 0 for null and 1 for another pointer, so a
    // crash and a wrong return value both fail the check.
    EXPECT_EXIT (std::exit (BinaryData::getNamedResourceOriginalFilename (nullptr) == nullptr ? 0 : 1),
                 ::testing::ExitedWithCode (0), "");
}

// The editor picks frame round(position * 95), so the strip must turn the
// knob evenly over the slider's 290 degrees (215 to 505 clockwise from
// twelve o'clock) while the light stays where it is.
class KnobStrip : public ::testing::Test
{
protected:
    static constexpr int frames = 96, columns = 12, frameSize = 176;

    void SetUp() override
    {
        strip = decode (BinaryData::knob_strip_skirted_png, BinaryData::knob_strip_skirted_pngSize);
        ASSERT_TRUE (strip.isValid());
        ASSERT_EQ (strip.getWidth(), columns * frameSize);
        ASSERT_EQ (strip.getHeight(), 8 * frameSize);
    }

    // Maps a position inside one frame to the whole strip, whose frames run row by row. Frame 13
    // is in column 1 of row 1, so its corner is at (176, 176). x and y must stay below frameSize,
    // or the pixel comes from another frame.
    juce::Colour pixel (int frame, int x, int y) const
    {
        return strip.getPixelAt ((frame % columns) * frameSize + x, (frame / columns) * frameSize + y);
    }

    juce::Image strip;
};

TEST_F (KnobStrip, PointerTurnsEvenlyOverTheFullTravel)
{
    // The pointer is a pale inlay on dark wood. Whatever does not turn with
    // the knob (highlights, shadows) is the same in every frame, so taking away
    // each pixel's median over all frames leaves mostly the pointer.
    constexpr int n = frameSize * frameSize;
    std::vector<std::array<uint8_t, frames>> blue (n);
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < frameSize; ++y)
            for (int x = 0; x < frameSize; ++x)
            {
                const auto c = pixel (f, x, y);
                blue[size_t (y * frameSize + x)][size_t (f)] = static_cast<uint8_t> (c.getBlue() * c.getFloatAlpha());
            }

    std::vector<int> median (n);
    for (int i = 0; i < n; ++i)
    {
        // A copy, because nth_element reorders the values and blue must stay in frame order for
        // the pass below.
        auto v = blue[size_t (i)];
        std::nth_element (v.begin(), v.begin() + frames / 2, v.end());
        median[size_t (i)] = v[frames / 2];
    }

    const double c = frameSize / 2.0;
    std::vector<double> angle (frames);
    for (int f = 0; f < frames; ++f)
    {
        double sx = 0, sy = 0, total = 0;
        for (int y = 0; y < frameSize; ++y)
            for (int x = 0; x < frameSize; ++x)
            {
                const double dx = x + 0.5 - c, dy = y + 0.5 - c, r = std::hypot (dx, dy);
                // Near the centre a step of one pixel swings the direction widely, and beyond 0.95
                // * 88 = 83.6 pixels lies the rim of the frame; neither should sway the angle.
                if (r < 10.0 || r > 0.95 * c)
                    continue;
                const int d = blue[size_t (y * frameSize + x)][size_t (f)] - median[size_t (y * frameSize + x)];
                // Drops faint differences, and negative ones where the pixel is darker than its
                // median.
                if (d < 50)
                    continue;
                // Adds unit vectors weighted by brightness. Averaging angles instead would go
                // wrong where they jump from 180 to -180.
                sx += d * dx / r;
                sy += d * dy / r;
                total += d;
            }
        ASSERT_GT (total, 0.0) << "no pointer found in frame " << f;
        // clockwise from twelve o'clock, image y pointing down
        angle[size_t (f)] = std::atan2 (sx, -sy) * 180.0 / pi;
    }

    // Brings an angle into the range from -180 up to but not including 180. A pointer at 215
    // degrees comes out of atan2 as -145, and -145 - 215 = -360 wraps to 0, so the two agree.
    auto wrap = [] (double a) { return a - 360.0 * std::floor ((a + 180.0) / 360.0); };

    EXPECT_NEAR (wrap (angle[0] - 215.0), 0.0, 4.0) << "frame 0 should point to about 7 o'clock";
    EXPECT_NEAR (wrap (angle[frames - 1] - 505.0), 0.0, 4.0) << "last frame should point to about 5 o'clock";

    double travelled = 0;
    for (int f = 1; f < frames; ++f)
    {
        // An even turn is 290 / 95, about 3.05 degrees a frame. The limits leave room for
        // measuring error but catch a repeated, reversed or skipped frame.
        const double step = wrap (angle[size_t (f)] - angle[size_t (f - 1)]);
        EXPECT_GT (step, 0.5) << "frame " << f << " does not turn clockwise";
        EXPECT_LT (step, 6.0) << "frame " << f << " jumps";
        travelled += step;
    }
    // The two end checks compare angles modulo a full turn, so it is the sum that ties the path
    // between them to 290 degrees.
    EXPECT_NEAR (travelled, 290.0, 4.0);
}

TEST_F (KnobStrip, HighlightStaysUpperLeft)
{
    const int c = frameSize / 2;
    for (int f = 0; f < frames; ++f)
    {
        std::array<double, 4> sum {}, count {};
        for (int y = 0; y < frameSize; ++y)
            for (int x = 0; x < frameSize; ++x)
            {
                const auto px = pixel (f, x, y);
                // Leaves out pixels that are not close to opaque, since luma ignores alpha, and
                // those more than 0.8 * 88 = 70.4 pixels from the centre.
                if (px.getAlpha() < 250 || std::hypot (x - c + 0.5, y - c + 0.5) > 0.8 * c)
                    continue;
                // Quadrants are numbered 0 upper left, 1 upper right, 2 lower left, 3 lower right.
                const size_t q = size_t ((x >= c ? 1 : 0) + (y >= c ? 2 : 0));
                sum[q] += static_cast<double> (luma (px));
                count[q] += 1;
            }
        std::array<double, 4> mean {};
        for (size_t q = 0; q < 4; ++q)
        {
            ASSERT_GT (count[q], 0.0);
            mean[q] = sum[q] / count[q];
        }
        // max_element returns the first of equal values, so a tie with quadrant 0 passes.
        const auto brightest = std::max_element (mean.begin(), mean.end()) - mean.begin();
        EXPECT_EQ (brightest, 0) << "frame " << f << ": upper-left quadrant is not the brightest";
    }
}

// The needle the editor draws turns linearly in dB about (420, 263) with a
// 72 px needle; the face is drawn into (318, 113, 204, 204). In face pixels
// that is a pivot at (800, 1176.5) and a tip radius of 564.7.
TEST (MeterFace, MajorTicksSitWhereTheNeedlePoints)
{
    const auto face = decode (BinaryData::walnut_vu_no_needle_png, BinaryData::walnut_vu_no_needle_pngSize);
    ASSERT_TRUE (face.isValid());
    ASSERT_EQ (face.getWidth(), 1600);

    const double scale = 1600.0 / 204.0;
    const double px = (420 - 318) * scale, py = (263 - 113) * scale, radius = 72 * scale;

    auto sample = [&] (double degrees)
    {
        // a few pixels either side of the tip radius, darkest wins
        float darkest = 255.0f;
        for (double r = radius - 3; r <= radius + 3; r += 1.0)
        {
            // 0 degrees points straight up and positive angles lean right, hence sine for x and
            // minus cosine for y. At 0 degrees and the tip radius the sample is near (800, 612).
            const double a = degrees * pi / 180.0;
            const int x = juce::roundToInt (px + r * std::sin (a));
            const int y = juce::roundToInt (py - r * std::cos (a));
            darkest = std::min (darkest, luma (face.getPixelAt (x, y)));
        }
        return darkest;
    };

    // Brightness along the arc from -70 to 70 degrees. Its median stands for bare paper, because
    // the ticks cannot move it while they darken less than half of the samples.
    std::vector<float> all;
    for (double a = -70.0; a <= 70.0; a += 0.1)
        all.push_back (sample (a));
    std::nth_element (all.begin(), all.begin() + long (all.size() / 2), all.end());
    const float paper = all[all.size() / 2];
    ASSERT_GT (paper, 150.0f) << "the dial should be light along the tip radius";

    for (const double db : { 0.0, 10.0, 20.0 })
    {
        // Spreads 0 to 20 dB over 120 degrees centred on twelve o'clock: 0 gives -60, 10 gives 0
        // and 20 gives 60.
        const double needle = db / 20.0 * 120.0 - 60.0;
        SCOPED_TRACE (db);
        float inTick = 255.0f;
        // At this radius 0.05 degrees is about half a pixel, so a thin tick cannot slip between
        // two samples.
        for (double a = needle - 1.0; a <= needle + 1.0; a += 0.05)
            inTick = std::min (inTick, sample (a));
        EXPECT_LT (inTick, 0.5f * paper) << "no printed tick within a degree of " << needle << " degrees";
        // halfway to the neighbouring minor ticks the paper shows again
        EXPECT_GT (sample (needle - 3.0), 0.8f * paper);
        EXPECT_GT (sample (needle + 3.0), 0.8f * paper);
    }
}
