/*
 * Shows progress as text, either by redrawing one terminal line in place or by adding log lines at
 * the tenths. Progress serves a single file and has no lock, while ProgressBoard takes its mutex
 * in update, finish and pause because several threads share it. In both, `lineOpen` marks a
 * terminal line that still lacks its newline, and the destructor ends such a line.
 */
#include "tools/render/Progress.h"

#include <cmath>

namespace render
{
namespace
{
constexpr int barWidth = 30;
constexpr int lineStepPercent = 10;
} // namespace

Progress::Progress (std::ostream& output, Style displayStyle, juce::String name)
    : stream (output), style (displayStyle), label (std::move (name))
{
}

Progress::~Progress()
{
    finish();
}

void Progress::update (double fraction)
{
    // Rounding down means that 100% appears only when the fraction reaches 1: 0.999 still shows
    // 99.
    const auto percent = static_cast<int> (std::floor (std::clamp (fraction, 0.0, 1.0) * 100.0));

    if (style == Style::bar && percent != shownPercent)
    {
        const auto filled = percent * barWidth / 100;
        stream << '\r' << label << " [" << std::string (static_cast<size_t> (filled), '#')
               << std::string (static_cast<size_t> (barWidth - filled), '.') << "] " << percent << "%" << std::flush;
        lineOpen = true;
        shownPercent = percent;
    }
    else if (style == Style::lines && percent / lineStepPercent > shownPercent / lineStepPercent)
    {
        // 37 is shown as 30, and the next line comes at 40. The initial -1 divided by 10 is 0 in
        // integer arithmetic, so 0% gets no line.
        const auto step = percent / lineStepPercent * lineStepPercent;
        stream << label << ": " << step << "%\n" << std::flush;
        shownPercent = step;
    }
}

void Progress::finish()
{
    if (lineOpen)
        stream << '\n' << std::flush;
    // A second call, such as the destructor's after an explicit finish, then writes nothing.
    lineOpen = false;
}

ProgressBoard::ProgressBoard (std::ostream& output, Progress::Style displayStyle, juce::StringArray names)
    : stream (output), style (displayStyle), labels (std::move (names)),
      percents (static_cast<size_t> (labels.size()), -1), finished (static_cast<size_t> (labels.size()), false)
{
}

ProgressBoard::~ProgressBoard()
{
    pause();
}

void ProgressBoard::update (size_t file, double fraction)
{
    const auto percent = static_cast<int> (std::floor (std::clamp (fraction, 0.0, 1.0) * 100.0));
    const std::lock_guard<std::mutex> guard (lock);
    auto& shown = percents[file];
    if (style == Progress::Style::bar && percent != shown)
    {
        shown = percent;
        draw();
    }
    else if (style == Progress::Style::lines && percent / lineStepPercent > shown / lineStepPercent)
    {
        shown = percent / lineStepPercent * lineStepPercent;
        stream << labels[static_cast<int> (file)] << ": " << shown << "%\n" << std::flush;
    }
}

void ProgressBoard::finish (size_t file)
{
    const std::lock_guard<std::mutex> guard (lock);
    finished[file] = true;
    if (style == Progress::Style::bar)
        draw();
}

void ProgressBoard::pause()
{
    const std::lock_guard<std::mutex> guard (lock);
    if (lineOpen)
        stream << '\n' << std::flush;
    lineOpen = false;
}

// The caller must hold `lock`: it is not recursive, so taking it here would deadlock. Files not
// yet started are left out of the line.
void ProgressBoard::draw()
{
    std::string line;
    size_t done = 0;
    for (size_t i = 0; i < percents.size(); ++i)
    {
        if (finished[i])
            ++done;
        else if (percents[i] >= 0)
            line += " [" + labels[static_cast<int> (i)].toStdString() + " " + std::to_string (percents[i]) + "%]";
    }
    // Clears what a longer line drew before.
    stream << "\r\x1b[K" << done << " of " << percents.size() << " done" << line << std::flush;
    lineOpen = true;
}
} // namespace render
