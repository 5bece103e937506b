#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace render
{
// Progress of one file: a bar redrawn in place on a terminal, a percentage line every tenth in
// a log, or nothing.
class Progress
{
public:
    enum class Style
    {
        bar,
        lines,
        none
    };

    Progress (std::ostream& stream, Style style, juce::String label);
    ~Progress();

    void update (double fraction);

    // Ends the bar's line; a failed file leaves its bar where it stopped.
    void finish();

private:
    std::ostream& stream;
    Style style;
    juce::String label;
    int shownPercent = -1;
    bool lineOpen = false;
};
} // namespace render
