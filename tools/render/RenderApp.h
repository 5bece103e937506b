#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <ostream>

namespace render
{
enum ExitStatus
{
    exitSuccess = 0,
    exitFileFailed = 1,
    exitUsage = 2,
    exitNotCompliant = 3, // written, but not meeting the audiobook requirements
    exitInterrupted = 130
};

struct Console
{
    std::ostream& out;  // summaries, parameter list, help
    std::ostream& err;  // errors, notes and progress
    bool errIsTerminal; // draws the progress bar instead of percentage lines
};

// The whole program: the arguments after its name in, the exit status out.
int runRenderer (const juce::StringArray& arguments, const juce::File& workingDirectory, const Console& console,
                 const std::atomic<bool>* cancel = nullptr);
} // namespace render
