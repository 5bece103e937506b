// The values<->bytes codec that formats without the framework's processor (the LV2 binary) save
// and restore with, against the shell's own getStateInformation and setStateInformation.
#include "processor/host/StateCodec.h"
#include "StateFixtures.h"
#include "processor/host/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Collects the processor's values in the parameters' own units. Each goes to the slot its ID maps
// to, so the order of getParameters does not matter.
ParameterBinding::Values valuesOf (TESKDynamicsAudioProcessor& processor)
{
    ParameterBinding::Values values {};
    for (auto* base : processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base))
            values[static_cast<size_t> (ParameterBinding::indexOf (parameter->getParameterID()))] =
                parameter->convertFrom0to1 (parameter->getValue());
    return values;
}

// Compares bytes rather than numbers, so 0.0 and -0.0 count as different. The codec has to
// reproduce the exact floats.
bool sameBits (const ParameterBinding::Values& a, const ParameterBinding::Values& b)
{
    return std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0;
}

// Values as the shell's parameters would hold them after a host set them at random.
ParameterBinding::Values randomValues (juce::Random& random)
{
    ParameterBinding::Values values {};
    // The draw runs from -200 to 200, and legalValue turns it into a value that this parameter can
    // hold.
    for (int index = 0; index < ParameterBinding::numParameters; ++index)
        values[static_cast<size_t> (index)] =
            ParameterBinding::legalValue (index, random.nextFloat() * 400.0f - 200.0f);
    return values;
}

// The counterpart of valuesOf. Values pass through the normalised range on their way in, so they
// may come back rounded unless they are legal ones.
void setAll (TESKDynamicsAudioProcessor& processor, const ParameterBinding::Values& values)
{
    for (auto* base : processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base))
        {
            const auto index = ParameterBinding::indexOf (parameter->getParameterID());
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (values[static_cast<size_t> (index)]));
        }
}
} // namespace

TEST (StateCodec, EncodesTheBytesTheShellSavesAndDecodesWhatItRestores)
{
    juce::Random random (2027);
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE (round);
        TESKDynamicsAudioProcessor processor;
        // Round 0 leaves the new processor untouched, which also checks that defaultValues matches
        // what it starts with. The other 39 rounds use random values.
        const auto values = round == 0 ? ParameterBinding::defaultValues() : randomValues (random);
        if (round > 0)
            setAll (processor, values);
        // Makes sure the processor holds exactly these floats; otherwise the saved bytes could
        // differ for a reason outside the codec.
        ASSERT_TRUE (sameBits (valuesOf (processor), values));

        juce::MemoryBlock shellBytes;
        processor.getStateInformation (shellBytes);
        const auto ours = StateCodec::encode (values);
        ASSERT_EQ (ours, shellBytes);

        // Starts from the defaults, so in the random rounds a value that decode skips keeps its
        // default and shows.
        auto decoded = ParameterBinding::defaultValues();
        ASSERT_TRUE (StateCodec::decode (shellBytes.getData(), static_cast<int> (shellBytes.getSize()), decoded));
        EXPECT_TRUE (sameBits (decoded, values));
    }
}

TEST (StateCodec, RestoresEveryFixtureAsTheShellDoes)
{
    juce::Random random (58);
    for (const auto& fixture : state_fixtures::all())
    {
        SCOPED_TRACE (fixture.fileName);
        juce::MemoryBlock block;
        juce::File (TESK_STATE_FIXTURES_DIR).getChildFile (fixture.fileName).loadFileAsData (block);
        // A fixture that cannot be loaded leaves the block empty and stops the test here, ahead of
        // both decoders.
        ASSERT_GT (block.getSize(), 9u);

        // From values that are not the fixture's, so that a parameter left alone shows.
        const auto before = randomValues (random);
        TESKDynamicsAudioProcessor processor;
        setAll (processor, before);
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        // Both sides must start from the same values, since a parameter the fixture does not set
        // may keep its old one.
        auto decoded = before;
        ASSERT_TRUE (StateCodec::decode (block.getData(), static_cast<int> (block.getSize()), decoded));
        EXPECT_TRUE (sameBits (decoded, valuesOf (processor)));
    }
}

TEST (StateCodec, RefusesWhatIsNoStateOfOurs)
{
    const auto values = ParameterBinding::defaultValues();
    auto good = StateCodec::encode (values);
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    juce::MemoryBlock otherRoot;
    {
        // Written with the codec's own binary writer, so only the name of the root element sets it
        // apart from a real state.
        juce::XmlElement root ("OTHER");
        StateCodec::writeBinary (root, otherRoot);
    }
    const Case cases[] = {
        { "empty", {} },
        { "cut inside the header", juce::MemoryBlock (good.getData(), 6) },
        { "another root", otherRoot },
        { "plain text", juce::MemoryBlock ("<PARAMS/>", 9) },
    };
    for (const auto& c : cases)
    {
        auto decoded = values;
        // Marks the first value, so the check below shows that a refused decode left it alone.
        decoded[0] = 3.0f;
        EXPECT_FALSE (StateCodec::decode (c.bytes.getData(), static_cast<int> (c.bytes.getSize()), decoded)) << c.what;
        EXPECT_EQ (decoded[0], 3.0f) << c.what;
    }
}
