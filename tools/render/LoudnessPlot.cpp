/*
 * Gathers per-block values into steps of a tenth of a second and paints a finished timeline into a
 * PNG. A TimelineSeries appends to a vector it only refers to, and writeLoudnessPlot reads the
 * timeline's four vectors, placing value i at the same x in both panels. The scales are worked out
 * first, because the grid, the curves and the target line are all placed with them. Painting order
 * is stacking order: what is drawn later covers what lies beneath.
 */
#include "tools/render/LoudnessPlot.h"

#include "tools/offline/StagedFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace render
{
// The step is a whole number of samples, 4410 at 44100 Hz. It is at least 1 because the loops that
// subtract it from `pending` would never end with a step of zero. The destination is kept by
// reference and must outlive the series.
TimelineSeries::TimelineSeries (std::vector<float>& destination, double sampleRate)
    : series (destination), step (std::max<juce::int64> (1, std::llround (Timeline::stepSeconds * sampleRate))),
      largest (-std::numeric_limits<float>::infinity())
{
}

// Samples are counted across calls: with a step of 4410 and blocks of 1024, the fifth block brings
// the count to 5120, so one value is added and 710 samples carry over. A last step that is never
// filled adds no value.
void TimelineSeries::addPeak (int numSamples, float value)
{
    largest = std::max (largest, value);
    pending += numSamples;
    while (pending >= step)
    {
        series.push_back (largest);
        pending -= step;
        // The maximum is kept while another whole step is pending, so a block that spans several
        // steps gives its value to each: 10000 samples with a step of 4410 add it twice and leave
        // 1180 pending.
        if (pending < step)
            largest = -std::numeric_limits<float>::infinity();
    }
}

namespace
{
const juce::Colour background (0xfffbfaf7);
const juce::Colour gridColour (0xffdddad2);
const juce::Colour axisColour (0xff55524a);
const juce::Colour inputColour (0xff8a9bb0);
const juce::Colour outputColour (0xffd9731f);
const juce::Colour targetColour (0xffc0392b);
const juce::Colour compressorColour (0xff2e8b57);
const juce::Colour limiterColour (0xff7d3c98);

// Minutes get a leading zero only when hours stand before them: 125 seconds give "2:05" and 3725
// give "1:02:05".
juce::String clockTime (double seconds)
{
    const auto whole = static_cast<int> (std::lround (seconds));
    const auto text = juce::String (whole / 60 % 60).paddedLeft ('0', whole >= 3600 ? 2 : 1) + ":"
                      + juce::String (whole % 60).paddedLeft ('0', 2);
    return whole >= 3600 ? juce::String (whole / 3600) + ":" + text : text;
}

// A step between time labels that gives at most a dozen of them.
double timeStep (double duration)
{
    // The list ascends, so the first step that fits is the finest one: ten minutes would need 20
    // steps of 30 seconds, so 60 is taken. The order of the values must be kept.
    for (const auto step : { 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0 })
        if (duration / step <= 12.0)
            return step;
    return 7200.0;
}

// A value that is not finite, such as the minus infinity of an unmeasured step, lifts the pen, and
// the next finite one starts a new sub-path. The index still advances over the gap, so later
// values keep their place in time.
juce::Path trace (const std::vector<float>& values, const std::function<float (float)>& toY,
                  const std::function<float (size_t)>& toX)
{
    juce::Path path;
    auto drawing = false;
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (! std::isfinite (values[i]))
        {
            drawing = false;
            continue;
        }
        const auto x = toX (i);
        const auto y = toY (values[i]);
        if (drawing)
            path.lineTo (x, y);
        else
            path.startNewSubPath (x, y);
        drawing = true;
    }
    return path;
}
} // namespace

juce::Result writeLoudnessPlot (const Timeline& timeline, const juce::String& title, std::optional<double> targetLufs,
                                const juce::File& png, bool replace)
{
    // JUCE's graphics need its GUI side set up. This object is declared before the image and the
    // graphics context so that it is destroyed after them.
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::Image image (juce::Image::RGB, plotWidth, plotHeight, true);
    juce::Graphics g (image);
    g.fillAll (background);

    // The longest series sets the time axis. The 1 at the end keeps an empty timeline from giving
    // zero steps, by which toX and the time grid would divide.
    const auto steps =
        std::max ({ timeline.inputLoudness.size(), timeline.outputLoudness.size(), timeline.compressorReduction.size(),
                    timeline.limiterReduction.size(), size_t { 1 } });
    const auto duration = static_cast<double> (steps) * Timeline::stepSeconds;

    const juce::Rectangle<float> loudnessArea (70.0f, 50.0f, plotWidth - 100.0f, 330.0f);
    const juce::Rectangle<float> reductionArea (70.0f, 410.0f, plotWidth - 100.0f, 140.0f);
    const auto toX = [&] (size_t i)
    { return loudnessArea.getX() + loudnessArea.getWidth() * static_cast<float> (i) / static_cast<float> (steps); };

    // The loudness scale: from 36 dB below the target (or the loudest part) to 12 dB above.
    auto loudest = targetLufs.value_or (-23.0);
    for (const auto* series : { &timeline.inputLoudness, &timeline.outputLoudness })
        for (const auto value : *series)
            if (std::isfinite (value))
                loudest = std::max (loudest, static_cast<double> (value));
    // The top is the next multiple of 6 that is at least 6 dB above the loudest value, so the grid
    // falls on multiples of 6. With -23, -17 / 6 rounds up to -2, which puts the top at -12 and
    // the bottom at -60.
    const auto top = std::ceil ((loudest + 6.0) / 6.0) * 6.0;
    const auto bottom = top - 48.0;
    // Values outside the scale are held at the panel's edge instead of being drawn over its
    // surroundings. Pixel rows count downwards, hence the subtraction from the bottom.
    const auto loudnessY = [&] (float lufs)
    {
        const auto clamped = std::clamp (static_cast<double> (lufs), bottom, top);
        return loudnessArea.getBottom()
               - loudnessArea.getHeight() * static_cast<float> ((clamped - bottom) / (top - bottom));
    };

    // Starting at 6 keeps the range above zero, since reductionY divides by it. A deepest
    // reduction of 7.5 dB gives a range of 12.
    auto deepest = 6.0f;
    for (const auto* series : { &timeline.compressorReduction, &timeline.limiterReduction })
        for (const auto value : *series)
            if (std::isfinite (value))
                deepest = std::max (deepest, value);
    const auto reductionRange = std::ceil (deepest / 6.0f) * 6.0f;
    const auto reductionY = [&] (float db) {
        return reductionArea.getY()
               + reductionArea.getHeight() * std::clamp (db, 0.0f, reductionRange) / reductionRange;
    };

    g.setFont (juce::Font (13.0f));
    // Horizontal grid and dB labels.
    for (auto level = bottom; level <= top + 0.01; level += 6.0)
    {
        const auto y = loudnessY (static_cast<float> (level));
        g.setColour (gridColour);
        g.drawHorizontalLine (static_cast<int> (y), loudnessArea.getX(), loudnessArea.getRight());
        g.setColour (axisColour);
        g.drawText (juce::String (static_cast<int> (level)), 10, static_cast<int> (y) - 8, 55, 16,
                    juce::Justification::centredRight);
    }
    // The range is a multiple of 6, so a third of it is a whole number and the labels need no
    // decimals: 12 gives 0, 4, 8 and 12. The small tolerance keeps rounding from losing the last
    // line.
    for (auto db = 0.0f; db <= reductionRange + 0.01f; db += reductionRange / 3.0f)
    {
        const auto y = reductionY (db);
        g.setColour (gridColour);
        g.drawHorizontalLine (static_cast<int> (y), reductionArea.getX(), reductionArea.getRight());
        g.setColour (axisColour);
        g.drawText (db > 0.0f ? juce::String (-db, 0) : juce::String ("0"), 10, static_cast<int> (y) - 8, 55, 16,
                    juce::Justification::centredRight);
    }
    // Time grid and labels.
    const auto stepSeconds = timeStep (duration);
    // The tolerance keeps the label at the very end when the duration, a multiple of 0.1, comes
    // out a hair below a whole second.
    for (auto t = 0.0; t <= duration + 1.0e-6; t += stepSeconds)
    {
        const auto x = loudnessArea.getX() + loudnessArea.getWidth() * static_cast<float> (t / duration);
        g.setColour (gridColour);
        g.drawVerticalLine (static_cast<int> (x), loudnessArea.getY(), loudnessArea.getBottom());
        g.drawVerticalLine (static_cast<int> (x), reductionArea.getY(), reductionArea.getBottom());
        g.setColour (axisColour);
        g.drawText (clockTime (t), static_cast<int> (x) - 40, static_cast<int> (reductionArea.getBottom()) + 6, 80, 16,
                    juce::Justification::centred);
    }

    g.setColour (axisColour);
    g.drawRect (loudnessArea);
    g.drawRect (reductionArea);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (title, 70, 12, plotWidth - 100, 24, juce::Justification::centredLeft);
    g.setFont (juce::Font (13.0f));
    g.drawText ("short-term loudness (LUFS)", 70, static_cast<int> (loudnessArea.getY()) - 18, 300, 16,
                juce::Justification::centredLeft);
    g.drawText ("gain reduction (dB)", 70, static_cast<int> (reductionArea.getY()) - 18, 300, 16,
                juce::Justification::centredLeft);
    g.drawText (duration >= 3600.0 ? "time (h:mm:ss)" : "time (m:ss)", plotWidth - 230, plotHeight - 24, 200, 16,
                juce::Justification::centredRight);

    const auto loudnessToY = [&] (float v) { return loudnessY (v); };
    const auto reductionToY = [&] (float v) { return reductionY (v); };
    g.setColour (inputColour);
    g.strokePath (trace (timeline.inputLoudness, loudnessToY, toX), juce::PathStrokeType (1.5f));
    g.setColour (outputColour);
    g.strokePath (trace (timeline.outputLoudness, loudnessToY, toX), juce::PathStrokeType (2.0f));
    if (targetLufs)
    {
        g.setColour (targetColour);
        const auto y = loudnessY (static_cast<float> (*targetLufs));
        const float dashes[] = { 8.0f, 5.0f };
        g.drawDashedLine ({ loudnessArea.getX(), y, loudnessArea.getRight(), y }, dashes, 2, 1.5f);
    }
    g.setColour (compressorColour);
    g.strokePath (trace (timeline.compressorReduction, reductionToY, toX), juce::PathStrokeType (1.5f));
    g.setColour (limiterColour);
    g.strokePath (trace (timeline.limiterReduction, reductionToY, toX), juce::PathStrokeType (1.5f));

    // The legend, bottom right of the loudness panel, where the scale leaves room below the target.
    struct Entry
    {
        juce::Colour colour;
        juce::String text;
    };
    std::vector<Entry> legend { { inputColour, "input" }, { outputColour, "output" } };
    if (targetLufs)
        legend.push_back ({ targetColour, "target " + juce::String (*targetLufs, 1) + " LUFS" });
    legend.push_back ({ compressorColour, "compressor" });
    legend.push_back ({ limiterColour, "limiter" });
    // Each entry takes a row of 18 pixels, and 8 more are left as margin: five entries make 98,
    // four without a target make 80.
    const auto legendHeight = 8 + 18 * static_cast<int> (legend.size());
    const juce::Rectangle<int> box (static_cast<int> (loudnessArea.getRight()) - 190,
                                    static_cast<int> (loudnessArea.getBottom()) - legendHeight - 8, 180, legendHeight);
    g.setColour (background.withAlpha (0.9f));
    g.fillRect (box);
    g.setColour (gridColour);
    g.drawRect (box);
    for (size_t i = 0; i < legend.size(); ++i)
    {
        const auto y = box.getY() + 13 + 18 * static_cast<int> (i);
        g.setColour (legend[i].colour);
        g.fillRect (box.getX() + 10, y - 2, 24, 4);
        g.setColour (axisColour);
        g.drawText (legend[i].text, box.getX() + 42, y - 8, 130, 16, juce::Justification::centredLeft);
    }

    // The picture is encoded in memory first, so a failure to encode returns before the target
    // file is touched.
    juce::MemoryOutputStream encoded;
    if (! juce::PNGImageFormat().writeImageToStream (image, encoded))
        return juce::Result::fail ("the picture could not be encoded");
    return writeFileSafely (png, encoded.getMemoryBlock(), replace);
}
} // namespace render
