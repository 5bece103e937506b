// The framework's base64 text, which the states of today's LV2 build hold, read back without the
// framework: against the framework's own encoder, and the state kept from 0.15.6.
#include "formats/lv2/FrameworkState.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
// Draws from the caller's generator, so successive calls continue one sequence, and the fixed
// seeds in the tests give the same bytes on each run.
std::vector<uint8_t> randomBytes (juce::Random& random, int size)
{
    std::vector<uint8_t> bytes (static_cast<size_t> (size));
    for (auto& byte : bytes)
        byte = static_cast<uint8_t> (random.nextInt (256));
    return bytes;
}

// The framework writes the byte count in decimal, a dot, then one character for every six bits.
std::string encoded (const std::vector<uint8_t>& bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding().toStdString();
}
} // namespace

TEST (Lv2FrameworkState, DecodesWhatTheFrameworksEncoderWrites)
{
    juce::Random random (32);
    // Sizes 0 to 199 cover each remainder of three bytes and counts of one to three digits. Size 0
    // has to give an empty vector, which does not compare equal to std::nullopt.
    for (int size = 0; size < 200; ++size)
    {
        SCOPED_TRACE (size);
        const auto bytes = randomBytes (random, size);
        const auto text = encoded (bytes);
        EXPECT_EQ (lv2state::decodeFrameworkBase64 (text), bytes);
        // As a string atom stores it, with its closing NUL.
        EXPECT_EQ (lv2state::decodeFrameworkBase64 (std::string_view (text.c_str(), text.size() + 1)), bytes);
    }
}

TEST (Lv2FrameworkState, RefusesTextThatIsNotTheFrameworksBase64)
{
    juce::Random random (7);
    const auto text = encoded (randomBytes (random, 40));
    // The first dot ends the count. The framework's alphabet has a dot of its own, so later ones
    // can be data.
    const auto dot = text.find ('.');
    // 40 bytes are 320 bits, so 54 characters follow the dot; with two cut off, the 52 left hold
    // 312 bits. The "/" replaces the last character, so the length stays right and the alphabet
    // alone is at fault.
    const std::pair<const char*, std::string> cases[] {
        { "empty", "" },
        { "no dot", text.substr (dot + 1) },
        { "no count", text.substr (dot) },
        { "a count that is not a number", "4x" + text.substr (dot) },
        { "fewer characters than the count needs", text.substr (0, text.size() - 2) },
        { "a character outside the alphabet", text.substr (0, text.size() - 1) + "/" },
        { "a NUL inside", text.substr (0, dot + 3) + std::string (1, '\0') + text.substr (dot + 3) },
        { "a count beyond any state", "99999999.A" },
    };
    for (const auto& [what, bad] : cases)
    {
        SCOPED_TRACE (what);
        EXPECT_EQ (lv2state::decodeFrameworkBase64 (bad), std::nullopt);
    }
}

TEST (Lv2FrameworkState, DecodesTheStateSavedBy0_15_6)
{
    const auto turtle = juce::File (TESK_LV2_STATE_FIXTURE "/state.ttl").loadFileAsString();
    const auto key =
        juce::String ("<https://tesk-dynamics.audio/plugins/dynamics") + lv2state::stateStringSuffix.data() + ">";
    // Without the key the searches below would give an empty string, and the failure would show up
    // far from its cause.
    ASSERT_TRUE (turtle.contains (key));
    const auto text = turtle.fromFirstOccurrenceOf (key, false, false)
                          .fromFirstOccurrenceOf ("\"", false, false)
                          .upToFirstOccurrenceOf ("\"", false, false)
                          .toStdString();

    juce::MemoryBlock expected;
    ASSERT_TRUE (expected.fromBase64Encoding (text));
    const auto decoded = lv2state::decodeFrameworkBase64 (text);
    ASSERT_TRUE (decoded.has_value());
    // Sizes have to agree first, because memcmp reads that many bytes from both.
    ASSERT_EQ (decoded->size(), expected.getSize());
    EXPECT_EQ (std::memcmp (decoded->data(), expected.getData(), expected.getSize()), 0);
    // The processor's state: the framework's binary XML.
    EXPECT_EQ (std::string (decoded->begin(), decoded->begin() + 4), "VC2!");
}
