// Writes the saved-state fixtures of this version. They are written once and committed; a later
// version never rewrites them, because they stand for sessions users have already saved.
#include "StateFixtures.h"
#include "processor/host/PluginProcessor.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <fixture folder>\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    for (const auto& fixture : state_fixtures::all())
    {
        TESKDynamicsAudioProcessor processor;
        for (const auto& [id, value] : fixture.changedValues)
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        const auto file = folder.getChildFile (fixture.fileName);
        if (! file.replaceWithData (state.getData(), state.getSize()))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << "wrote " << file.getFullPathName() << "\n";
    }
    return 0;
}
