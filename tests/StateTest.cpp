#include "TestSignals.h"
#include "processor/host/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using testing_signals::stateBlockWithText;

juce::MemoryBlock stateBlock (const std::string& params)
{
    return stateBlockWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>" + params + "</PARAMS>");
}

class StatePersistence : public testing::Test
{
protected:
    float value (const char* id) const { return processor.parameters.getRawParameterValue (id)->load(); }

    void set (const juce::String& id, float realValue)
    {
        testing_signals::setParameter (processor, id.toRawUTF8(), realValue);
    }

    // Real values as the audio thread reads them, in host order.
    std::vector<float> allValues()
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back (value (dynamic_cast<juce::RangedAudioParameter&> (*p).getParameterID().toRawUTF8()));
        return values;
    }

    void load (const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    TESKDynamicsAudioProcessor processor;
};
} // namespace

TEST_F (StatePersistence, FreshBlockIsTheFrameworksBinaryXml)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const std::string text (bytes + 8, block.getSize() - 9);
    EXPECT_EQ (
        text.find ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS><PARAM id=\"global_bypass\" value=\"0.0\"/>"
                   "<PARAM id=\"mode\" value=\"0.0\"/><PARAM id=\"pulse_attack\""),
        0u)
        << text;
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_TRUE (juce::String (text).endsWith ("<PARAM id=\"voice_transient\" value=\"-100.0\"/></PARAMS>")) << text;

    int elements = 0;
    for (auto pos = text.find ("<PARAM "); pos != std::string::npos; pos = text.find ("<PARAM ", pos + 1))
        ++elements;
    EXPECT_EQ (elements, ParameterIds::numParameters);
    EXPECT_EQ (text.find ("pulse_deess"), std::string::npos);
    EXPECT_EQ (text.find ("pulse_resonance"), std::string::npos);
}

TEST_F (StatePersistence, RoundTripRestoresEveryParameter)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto defaults = allValues();

    // Move every parameter somewhere else, mode and bypass included.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (p->getValue() < 0.5f ? 0.83f : 0.17f);
    const auto changed = allValues();
    ASSERT_NE (changed, defaults);

    juce::MemoryBlock changedState;
    processor.getStateInformation (changedState);

    load (saved);
    EXPECT_EQ (allValues(), defaults);

    load (changedState);
    EXPECT_EQ (allValues(), changed);
}

TEST_F (StatePersistence, BadBlocksChangeNothing)
{
    set ("voice_ratio", 7.5f);
    set ("mode", 1.0f);
    const auto before = allValues();

    const auto valid = stateBlock ("<PARAM id=\"voice_ratio\" value=\"2.0\"/><PARAM id=\"mode\" value=\"0\"/>");
    auto wrongMagic = valid;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    const auto truncated = juce::MemoryBlock (valid.getData(), valid.getSize() / 2);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "empty", juce::MemoryBlock() },
        { "wrong magic", wrongMagic },
        { "length zero", stateBlockWithText ("<PARAMS/>", 0) },
        { "negative length", stateBlockWithText ("<PARAMS/>", -5) },
        { "foreign root", stateBlockWithText ("<OTHER><PARAM id=\"voice_ratio\" value=\"2.0\"/></OTHER>") },
        { "near-miss root", stateBlockWithText ("<PARAMSX><PARAM id=\"voice_ratio\" value=\"2.0\"/></PARAMSX>") },
        { "garbage", stateBlockWithText ("this is not xml at all <<<") },
        { "truncated", truncated },
        { "zero byte at offset 8", stateBlockWithText (std::string ("\0<PARAMS/>", 10)) },
    };

    for (const auto& [name, block] : cases)
    {
        load (block);
        EXPECT_EQ (allValues(), before) << name;
    }

    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (allValues(), before);
}

TEST_F (StatePersistence, PartialStateChangesOnlyWhatItNames)
{
    set ("pulse_threshold", -30.0f);
    load (stateBlock ("<PARAM id=\"voice_ratio\" value=\"4.0\"/>"));

    EXPECT_FLOAT_EQ (value ("voice_ratio"), 4.0f);
    EXPECT_FLOAT_EQ (value ("pulse_threshold"), -30.0f);
    EXPECT_FLOAT_EQ (value ("voice_threshold"), -18.0f);
}

TEST_F (StatePersistence, EntriesAreClampedSnappedDefaultedAndLastWins)
{
    set ("voice_ratio", 9.0f);
    set ("voice_release", 500.0f);

    load (stateBlock ("<PARAM id=\"voice_ratio\"/>"
                      "<PARAM id=\"voice_threshold\" value=\"50\"/>"
                      "<PARAM id=\"voice_attack\" value=\"10\"/><PARAM id=\"voice_attack\" value=\"20\"/>"
                      "<PARAM id=\"voice_deess_focus\" value=\"6504\"/>"
                      "<PARAM id=\"no_such_parameter\" value=\"1\"/>"));

    EXPECT_FLOAT_EQ (value ("voice_ratio"), 3.0f);
    EXPECT_FLOAT_EQ (value ("voice_threshold"), 0.0f);
    EXPECT_FLOAT_EQ (value ("voice_attack"), 20.0f);
    EXPECT_FLOAT_EQ (value ("voice_deess_focus"), 6500.0f);
    EXPECT_FLOAT_EQ (value ("voice_release"), 500.0f);

    // Unknown entries survive into the next save; parameters the state lacked follow at the end.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const juce::String text (static_cast<const char*> (saved.getData()) + 8);
    EXPECT_TRUE (text.contains ("no_such_parameter"));
    EXPECT_LT (text.indexOf ("no_such_parameter"), text.indexOf ("global_bypass"));
}

TEST_F (StatePersistence, LowerCaseRootIsAcceptedAndSavedUnderTheCanonicalName)
{
    load (stateBlockWithText ("<params><PARAM id=\"voice_ratio\" value=\"5.5\"/></params>"));
    EXPECT_FLOAT_EQ (value ("voice_ratio"), 5.5f);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
}

TEST_F (StatePersistence, LengthFieldLargerThanTheBlockReadsToItsEnd)
{
    const std::string text = "<PARAMS><PARAM id=\"voice_ratio\" value=\"6.0\"/></PARAMS>";
    load (stateBlockWithText (text, 1 << 30));
    EXPECT_FLOAT_EQ (value ("voice_ratio"), 6.0f);
}

// The framework reads "nan" as a number; an entry whose value is not a number counts as an
// entry without a value. Infinities are limited to the range like any value outside it.
TEST_F (StatePersistence, ValuesThatAreNotNumbersTakeTheDefaultAndInfinitiesAreLimited)
{
    set ("voice_ratio", 9.0f);
    set ("mode", 1.0f);
    set ("pulse_mix", 20.0f);
    set ("voice_input", 5.0f);

    load (stateBlock ("<PARAM id=\"voice_ratio\" value=\"nan\"/><PARAM id=\"mode\" value=\"-NaN\"/>"
                      "<PARAM id=\"pulse_mix\" value=\"inf\"/><PARAM id=\"voice_input\" value=\"-inf\"/>"));

    EXPECT_FLOAT_EQ (value ("voice_ratio"), 3.0f);
    EXPECT_FLOAT_EQ (value ("mode"), 0.0f);
    EXPECT_FLOAT_EQ (value ("pulse_mix"), 100.0f);
    EXPECT_FLOAT_EQ (value ("voice_input"), -24.0f);
}

// An exponent far past what a float holds means infinity, or zero when it is negative, however
// many digits it has; the framework's own number reader overflows an int on ten of them.
TEST_F (StatePersistence, ValuesWithHugeExponentsAreLimitedLikeInfinities)
{
    const struct
    {
        const char* id;
        const char* text;
        float expected;
    } cases[] = {
        { "pulse_mix", "1E0000002377900603251621888", 100.0f },
        { "voice_input", "-1e99999999999", -24.0f },
        { "voice_threshold", "5e-99999999999", 0.0f },
        { "pulse_ratio", "7e+00000000000000000000", 7.0f },
        { "voice_mix", "2.5e1", 25.0f },
    };

    std::string params;
    for (const auto& c : cases)
        params += "<PARAM id=\"" + std::string (c.id) + "\" value=\"" + c.text + "\"/>";
    load (stateBlock (params));

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (value (c.id), c.expected) << c.id << " = " << c.text;
}

// Deeper nesting than a state ever has is refused before the framework's recursive parser sees
// it, however the nesting is disguised; a state as this version writes it still loads.
TEST_F (StatePersistence, BlocksThatMayNestDeeplyAreRefusedUnread)
{
    set ("voice_ratio", 9.0f);
    const auto before = allValues();
    const auto repeat = [] (const std::string& piece, int times)
    {
        std::string result;
        for (int i = 0; i < times; ++i)
            result += piece;
        return result;
    };
    const std::string ratio = "<PARAM id=\"voice_ratio\" value=\"2.0\"/>";

    const std::pair<const char*, std::string> refused[] = {
        { "33 open elements", repeat ("<x>", 33) + ratio + repeat ("</x>", 33) },
        { "elements behind comments", repeat ("<!--<a x=\"--><b>\"/>", 12) + ratio },
        { "closing tags swallowed by entities", repeat ("<c>&e</c>;", 33) + ratio },
        { "self-closing look-alikes with markup in a value", repeat ("<a x=\"/>\">", 33) + ratio },
    };
    for (const auto& [name, inner] : refused)
    {
        load (stateBlock (inner));
        EXPECT_EQ (allValues(), before) << name;
    }

    // Comments, the declaration and a few nested unknown elements stay within the bound.
    load (stateBlock ("<!-- saved by hand --><x><y/></x>" + ratio));
    EXPECT_FLOAT_EQ (value ("voice_ratio"), 2.0f);
}

// Found by fuzzing: a processing instruction followed by text inside an element sent the
// framework's parser round in a loop for ever, hanging the host's thread.
TEST_F (StatePersistence, InstructionsAfterTheDeclarationAreRefusedUnread)
{
    set ("voice_ratio", 9.0f);
    const auto before = allValues();
    const std::string ratio = "<PARAM id=\"voice_ratio\" value=\"2.0\"/>";

    for (const auto& inner : { ratio + "<?x?>text", "<?x?> " + ratio, ratio + "<?xml version=\"1.0\"?>" })
    {
        load (stateBlock (inner));
        EXPECT_EQ (allValues(), before) << inner;
    }

    // The declaration at the start, after white space or without one at all, is a state's own.
    load (stateBlockWithText ("\n <?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMS>" + ratio + "</PARAMS>"));
    EXPECT_FLOAT_EQ (value ("voice_ratio"), 2.0f);
    set ("voice_ratio", 9.0f);
    load (stateBlockWithText ("<PARAMS>" + ratio + "</PARAMS>"));
    EXPECT_FLOAT_EQ (value ("voice_ratio"), 2.0f);
}

// Found by fuzzing: a stray UTF-8 lead byte made the framework's parser read past the text.
TEST_F (StatePersistence, TextThatIsNotUtf8IsRefusedUnread)
{
    set ("voice_ratio", 9.0f);
    const auto before = allValues();
    load (stateBlockWithText ("<PARAMS><PARAM id=\"voice_ratio\" value=\"2.0\"/>\xcd/PARAMS>"));
    EXPECT_EQ (allValues(), before);
}
