#include "StateFixtures.h"
#include "TestSignals.h"
#include "processor/host/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

// Hostile and damaged state blocks, generated from a fixed seed so every run sees the same ones:
// whatever a host hands over, setStateInformation never crashes, never leaves a parameter
// non-finite or outside its range, and a block that is not a state of ours changes nothing.
namespace
{
using testing_signals::stateBlockWithText;

class StateMutation : public testing::Test
{
protected:
    StateMutation()
    {
        for (const auto& fixture : state_fixtures::all())
        {
            juce::MemoryBlock block;
            juce::File (TESK_STATE_FIXTURES_DIR).getChildFile (fixture.fileName).loadFileAsData (block);
            realStates.push_back (block);
        }
        juce::MemoryBlock current;
        processor.getStateInformation (current);
        realStates.push_back (current);
    }

    std::vector<float> values() const
    {
        std::vector<float> result;
        for (auto* parameter : processor.getParameters())
            result.push_back (parameter->getValue());
        return result;
    }

    // True if the framework's reader finds a tree of our type in the block: only such a block
    // may change anything.
    bool isOurState (const juce::MemoryBlock& block) const
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
        return xml != nullptr && xml->getTagName().equalsIgnoreCase ("PARAMS");
    }

    enum class Expect
    {
        unchangedUnlessOurs, // decided by the framework's reader, for blocks it can safely read
        unchanged,
        anythingInRange,
    };

    void loadAndCheck (const juce::MemoryBlock& block, const std::string& what,
                       Expect expect = Expect::unchangedUnlessOurs)
    {
        const auto before = values();
        const auto valid =
            expect == Expect::anythingInRange || (expect == Expect::unchangedUnlessOurs && isOurState (block));
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        ++loads;

        for (auto* parameter : processor.getParameters())
        {
            const auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
            const auto raw = processor.parameters.getRawParameterValue (ranged.getParameterID())->load();
            const auto& range = ranged.getNormalisableRange();
            ASSERT_TRUE (std::isfinite (raw) && std::isfinite (parameter->getValue()))
                << what << ": " << ranged.getParameterID();
            ASSERT_GE (raw, range.start) << what << ": " << ranged.getParameterID();
            ASSERT_LE (raw, range.end) << what << ": " << ranged.getParameterID();
        }
        if (! valid)
        {
            ASSERT_EQ (values(), before) << what;
        }
    }

    // Leaves every parameter somewhere other than its default, so that a block which wrongly
    // resets parameters is seen.
    void scatter (juce::Random& random)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
    }

    TESKDynamicsAudioProcessor processor;
    std::vector<juce::MemoryBlock> realStates;
    int loads = 0;
};
} // namespace

TEST_F (StateMutation, MutatedAndTruncatedRealStates)
{
    juce::Random random (20240817);
    for (int round = 0; round < 20000; ++round)
    {
        if (round % 50 == 0)
            scatter (random);

        auto block = realStates[static_cast<size_t> (random.nextInt (static_cast<int> (realStates.size())))];
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        const auto size = static_cast<int> (block.getSize());
        const auto kind = round % 4;

        if (kind == 0) // a few bytes overwritten anywhere, header included
        {
            for (int n = 1 + random.nextInt (8); n > 0; --n)
                bytes[random.nextInt (size)] = static_cast<juce::uint8> (random.nextInt (256));
        }
        else if (kind == 1) // single bit flips
        {
            for (int n = 1 + random.nextInt (4); n > 0; --n)
                bytes[random.nextInt (size)] ^= static_cast<juce::uint8> (1 << random.nextInt (8));
        }
        else if (kind == 2) // cut short anywhere
        {
            block.setSize (static_cast<size_t> (random.nextInt (size)));
        }
        else // a run of bytes removed or repeated inside the text
        {
            const auto start = 8 + random.nextInt (size - 9);
            const auto length = 1 + random.nextInt (std::min (64, size - start));
            if (random.nextBool())
                block.removeSection (static_cast<size_t> (start), static_cast<size_t> (length));
            else
            {
                const juce::MemoryBlock run (bytes + start, static_cast<size_t> (length));
                block.insert (run.getData(), run.getSize(), static_cast<size_t> (start));
            }
        }

        loadAndCheck (block, "mutation round " + std::to_string (round));
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ (loads, 20000);
}

TEST_F (StateMutation, RandomBytesWithAndWithoutTheMagicNumber)
{
    juce::Random random (77);
    scatter (random);
    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock block (static_cast<size_t> (random.nextInt (600)));
        random.fillBitsRandomly (block.getData(), block.getSize());
        if (round % 2 == 0 && block.getSize() >= 8)
        {
            block.copyFrom ("VC2!", 0, 4);
        }
        loadAndCheck (block, "random round " + std::to_string (round));
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ (loads, 3000);
}

TEST_F (StateMutation, LengthFieldsOfEveryExtreme)
{
    juce::Random random (5);
    scatter (random);
    const auto& real = realStates.front();
    const std::string text (static_cast<const char*> (real.getData()) + 8, real.getSize() - 9);

    const juce::int32 lengths[] = {
        std::numeric_limits<juce::int32>::max(),    std::numeric_limits<juce::int32>::min(),    -1,     0, 1,
        static_cast<juce::int32> (text.size()) - 1, static_cast<juce::int32> (text.size()) + 1, 1 << 30
    };
    for (const auto length : lengths)
    {
        loadAndCheck (stateBlockWithText (text, length), "length field " + std::to_string (length));
        // The same length on a block cut to its header.
        loadAndCheck (juce::MemoryBlock (stateBlockWithText (text, length).getData(), 8),
                      "header only, length " + std::to_string (length));
    }

    // A length field that ends the text inside a two-byte character: the framework reads only
    // that much, and its parser would step over the lead byte past the end of its copy.
    const std::string twoByteCharacter = "\xc3\xa9";
    for (const auto& [where, withCharacter] :
         { std::pair { "between elements", "<PARAMS><PARAM id=\"voice_ratio\" value=\"2\"/>" + twoByteCharacter },
           std::pair { "in a value", "<PARAMS><PARAM id=\"voice_ratio\" value=\"2" + twoByteCharacter } })
    {
        const auto cut = static_cast<juce::int32> (withCharacter.size()) - 1;
        loadAndCheck (stateBlockWithText (withCharacter + "\"/></PARAMS>", cut),
                      std::string ("length field splitting a character ") + where, Expect::unchanged);
    }

    // A size argument that lies about the block: smaller than it, down to nothing.
    for (const int size : { 0, 1, 8, 9, 20 })
    {
        const auto before = values();
        processor.setStateInformation (real.getData(), size);
        EXPECT_EQ (values(), before) << "size " << size;
    }
}

TEST_F (StateMutation, HostileXml)
{
    juce::Random random (11);
    scatter (random);

    const auto repeat = [] (const std::string& piece, int times)
    {
        std::string result;
        result.reserve (piece.size() * static_cast<size_t> (times));
        for (int i = 0; i < times; ++i)
            result += piece;
        return result;
    };

    const std::string deepOpen = repeat ("<a>", 200000);
    const std::string deepClose = repeat ("</a>", 200000);
    const std::string manyParams = repeat ("<PARAM id=\"voice_ratio\" value=\"5.0\"/>", 100000);
    const std::string manyUnknown = repeat ("<PARAM id=\"x\" value=\"1\"/>", 100000);
    const std::string hugeAttribute (4 << 20, '7');

    // Nested blocks cannot be read by the framework's recursive parser without overflowing the
    // stack, so the test states what each case must do instead of asking the parser.
    using E = Expect;
    const std::tuple<const char*, std::string, Expect> cases[] = {
        { "deeply nested foreign root", deepOpen + deepClose, E::unchanged },
        { "deeply nested inside PARAMS", "<PARAMS>" + deepOpen + deepClose + "</PARAMS>", E::unchanged },
        { "deeply nested and never closed", "<PARAMS>" + deepOpen, E::unchanged },
        { "nesting hidden in a comment and a value", "<PARAMS>" + repeat ("<!--<a x=\"--><b>\"/>", 5000) + "</PARAMS>",
          E::unchanged },
        { "nesting hidden behind entities", "<PARAMS>" + repeat ("<c>&e</c>;", 5000) + "</PARAMS>", E::unchanged },
        { "a hundred thousand PARAM elements", "<PARAMS>" + manyParams + "</PARAMS>", E::anythingInRange },
        { "a hundred thousand unknown elements", "<PARAMS>" + manyUnknown + "</PARAMS>", E::anythingInRange },
        { "a four megabyte value", "<PARAMS><PARAM id=\"voice_ratio\" value=\"" + hugeAttribute + "\"/></PARAMS>",
          E::anythingInRange },
        { "a four megabyte identifier", "<PARAMS><PARAM id=\"" + hugeAttribute + "\" value=\"1\"/></PARAMS>",
          E::anythingInRange },
        { "values that are not numbers",
          "<PARAMS><PARAM id=\"voice_ratio\" value=\"nan\"/><PARAM id=\"voice_input\" value=\"inf\"/>"
          "<PARAM id=\"voice_output\" value=\"-inf\"/><PARAM id=\"pulse_mix\" value=\"1e999\"/>"
          "<PARAM id=\"mode\" value=\"NaN\"/><PARAM id=\"global_bypass\" value=\"-nan\"/>"
          "<PARAM id=\"voice_threshold\" value=\"abc\"/><PARAM id=\"pulse_ratio\" value=\"\"/></PARAMS>",
          E::anythingInRange },
        { "a character reference cut off by the end of the text", "<PARAMS><PARAM id=\"voice_ratio\" value=\"2\"/>&#xe",
          E::unchanged },
        { "the same reference cut off by a zero byte, bytes that are not text after it",
          "<PARAMS><PARAM id=\"voice_ratio\" value=\"2\"/>&#xe" + std::string (1, '\0') + "\xff\xff\xff</PARAMS>",
          E::unchanged },
        { "entities and character references",
          "<!DOCTYPE PARAMS [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
          "<PARAMS><PARAM id=\"voice_ratio\" value=\"&b;&#0;&#xFFFFFFFF;\"/></PARAMS>",
          E::anythingInRange },
    };

    for (const auto& [name, text, expect] : cases)
    {
        loadAndCheck (stateBlockWithText (text), name, expect);
        if (HasFatalFailure())
            return;
    }
}
