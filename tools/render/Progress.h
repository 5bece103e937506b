#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <ostream>
#include <vector>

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

// Progress of several files rendered at once, safe to update from their threads: on a terminal
// one line redrawn in place with every file in work and how many are done, in a log a percentage
// line per file every tenth.
class ProgressBoard
{
public:
    ProgressBoard (std::ostream& stream, Progress::Style style, juce::StringArray labels);
    ~ProgressBoard();

    void update (size_t file, double fraction);
    void finish (size_t file);

    // Ends the line on a terminal before anything else is written there.
    void pause();

private:
    void draw();

    std::ostream& stream;
    Progress::Style style;
    juce::StringArray labels;
    std::vector<int> percents; // -1 before the file starts
    std::vector<bool> finished;
    std::mutex lock;
    bool lineOpen = false;
};
} // namespace render
