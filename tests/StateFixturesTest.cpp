#include "StateFixtures.h"
#include "processor/host/PluginProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
juce::MemoryBlock readFixture (const char* name)
{
    juce::MemoryBlock block;
    juce::File (TESK_STATE_FIXTURES_DIR).getChildFile (name).loadFileAsData (block);
    return block;
}

std::map<std::string, float> expectedValues (const state_fixtures::Fixture& fixture)
{
    std::map<std::string, float> expected;
    for (const auto& [id, value] : state_fixtures::savedDefaults())
        expected[id] = value;
    for (const auto& [id, value] : fixture.changedValues)
        expected[id] = value;
    return expected;
}
} // namespace

// A parameter added after a fixture was saved is not in it: restoring the fixture leaves that
// parameter at its default, as a fresh instance has it, while every saved one takes its value.
TEST (SavedStates, EveryFixtureRestoresTheValuesItWasSavedWith)
{
    for (const auto& fixture : state_fixtures::all())
    {
        SCOPED_TRACE (fixture.fileName);
        const auto block = readFixture (fixture.fileName);
        ASSERT_GT (block.getSize(), 9u) << "fixture missing";

        TESKDynamicsAudioProcessor processor;
        const auto expected = expectedValues (fixture);
        for (const auto& [id, value] : expected)
            ASSERT_NE (processor.parameters.getParameter (id), nullptr) << id << " was saved and is gone";

        // Every saved parameter starts away from where the fixture puts it, so nothing passes by
        // merely staying at its default.
        for (auto* parameter : processor.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID().toStdString();
            if (expected.count (id) != 0)
                parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 0.93f : 0.07f);
        }

        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        for (auto* parameter : processor.getParameters())
        {
            const auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
            const auto id = ranged.getParameterID().toStdString();
            if (expected.count (id) == 0)
            {
                EXPECT_EQ (ranged.getValue(), ranged.getDefaultValue()) << id << " is newer than the fixture";
                continue;
            }
            // Saved values sit on the parameters' step grids (0.1 at the finest); the tolerance
            // only absorbs float rounding of a grid point, far below one step.
            EXPECT_NEAR (processor.parameters.getRawParameterValue (id)->load(), expected.at (id), 1.0e-3f) << id;
        }
    }
}
