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
        const auto step = percent / lineStepPercent * lineStepPercent;
        stream << label << ": " << step << "%\n" << std::flush;
        shownPercent = step;
    }
}

void Progress::finish()
{
    if (lineOpen)
        stream << '\n' << std::flush;
    lineOpen = false;
}
} // namespace render
