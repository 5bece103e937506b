#include "tools/render/RenderApp.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <unistd.h>

namespace
{
std::atomic<bool> interrupted { false };

// Stops between two blocks, so that the half-written output is removed before the program ends;
// a second signal ends the program at once.
extern "C" void requestStop (int signalNumber)
{
    interrupted.store (true);
    std::signal (signalNumber, SIG_DFL);
}
} // namespace

int main (int argc, char** argv)
{
    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const render::Console console { std::cout, std::cerr, ::isatty (STDERR_FILENO) == 1 };
    return render::runRenderer (arguments, juce::File::getCurrentWorkingDirectory(), console, &interrupted);
}
