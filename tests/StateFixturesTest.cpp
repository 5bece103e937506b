#include "StateFixtures.h"
#include "processor/PluginProcessor.h"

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

TEST (SavedStates, EveryFixtureRestoresTheValuesItWasSavedWith)
{
    ASSERT_EQ (state_fixtures::savedDefaults().size(), static_cast<size_t> (ParameterIds::numParameters));

    for (const auto& fixture : state_fixtures::all())
    {
        SCOPED_TRACE (fixture.fileName);
        const auto block = readFixture (fixture.fileName);
        ASSERT_GT (block.getSize(), 9u) << "fixture missing";

        TESKDynamicsAudioProcessor processor;
        // Every parameter starts away from where the fixture puts it, so nothing passes by
        // merely staying at its default.
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 0.93f : 0.07f);

        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        const auto expected = expectedValues (fixture);
        ASSERT_EQ (processor.getParameters().size(), static_cast<int> (expected.size()));
        for (auto* parameter : processor.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID().toStdString();
            ASSERT_EQ (expected.count (id), 1u) << id;
            // Saved values sit on the parameters' step grids (0.1 at the finest); the tolerance
            // only absorbs float rounding of a grid point, far below one step.
            EXPECT_NEAR (processor.parameters.getRawParameterValue (id)->load(), expected.at (id), 1.0e-3f) << id;
        }
    }
}
