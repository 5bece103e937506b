#include "processor/host/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace
{
// The framework's XML parser, and the element and tree code after it, descend recursively, one
// set of stack frames per nesting level: a block nested some thousand levels deep overflows the
// host thread's stack. A state holds two levels (the declaration and PARAMS enclose the
// self-closing PARAM elements), so a block that may nest deeper than this is refused unparsed.
constexpr int maxOpenTags = 32;

// The framework's number reader gathers an exponent's digits in an int, which overflows from
// ten significant digits on. Past four a float is infinite or zero whatever the digits are, so
// a longer exponent is read as 9999 (with its sign), which gives the same value.
juce::String withBoundedExponents (const juce::String& text)
{
    constexpr size_t maxExponentDigits = 4;
    auto bounded = text.toStdString();
    const auto isDigit = [&] (size_t i) { return i < bounded.size() && bounded[i] >= '0' && bounded[i] <= '9'; };

    for (size_t i = 0; i < bounded.size(); ++i)
    {
        if (bounded[i] != 'e' && bounded[i] != 'E')
            continue;

        auto digits = i + 1;
        if (digits < bounded.size() && (bounded[digits] == '+' || bounded[digits] == '-'))
            ++digits;
        auto significant = digits;
        while (isDigit (significant) && bounded[significant] == '0')
            ++significant;
        auto end = significant;
        while (isDigit (end))
            ++end;

        if (end - significant > maxExponentDigits)
            bounded.replace (digits, end - digits, "9999");
    }
    return bounded == text.toStdString() ? text : juce::String (bounded);
}

bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// True if the bytes from `p` (a '<') are a plain self-closing tag such as a PARAM element:
// ASCII names, quoted values without entities or markup. The parser reads those bytes exactly so
// and opens nothing there, whatever came before. The scan never passes the next '<', so the
// whole count stays linear in the block's size.
bool isPlainEmptyTag (const char* p, const char* end) noexcept
{
    const auto readName = [&]
    {
        const auto* start = p;
        while (p < end && isNameChar (*p))
            ++p;
        return p != start;
    };
    const auto skipSpace = [&]
    {
        const auto* start = p;
        while (p < end && isSpace (*p))
            ++p;
        return p != start;
    };

    ++p;
    if (! readName())
        return false;
    for (;;)
    {
        const auto spaced = skipSpace();
        if (end - p >= 2 && p[0] == '/' && p[1] == '>')
            return true;
        if (! spaced || ! readName())
            return false;
        skipSpace();
        if (p == end || *p != '=')
            return false;
        ++p;
        skipSpace();
        if (p == end || (*p != '"' && *p != '\''))
            return false;
        const auto quote = *p++;
        for (; p < end && *p != quote; ++p)
            if (*p == '&' || *p == '<' || *p == 0 || static_cast<unsigned char> (*p) >= 0x80)
                return false;
        if (p == end)
            return false;
        ++p;
    }
}

// Every element the parser descends into starts at a '<' that is neither a closing tag nor a
// plain self-closing tag, so counting those bounds the nesting from above. Every '<' is
// counted, inside comments and values too: no arrangement of the bytes can hide an element.
bool mayNestDeeperThan (const char* text, const char* end, int limit) noexcept
{
    auto openTags = 0;
    for (const auto* p = text; p < end && *p != 0; ++p)
        if (*p == '<' && ! (end - p >= 2 && p[1] == '/') && ! isPlainEmptyTag (p, end) && ++openTags > limit)
            return true;
    return false;
}

// The framework's parser skips a processing instruction inside an element as if it were white
// space, then rolls back to read the text after it as a text element, stops at the same
// instruction and starts again: it never returns. A state holds the XML declaration at its start
// and no other instruction, so a block with one anywhere else is refused.
bool hasInstructionAfterTheDeclaration (const char* text, const char* end) noexcept
{
    const auto* p = text;
    while (p < end && isSpace (*p))
        ++p;
    if (end - p >= 2 && p[0] == '<' && p[1] == '?')
        p += 2;
    for (; end - p >= 2 && *p != 0; ++p)
        if (p[0] == '<' && p[1] == '?')
            return true;
    return false;
}

// The text of a state block as the framework writes and reads it: after the magic number and a
// length field, as many bytes as that field says, or up to the end of the block if it says more,
// and no further than a zero byte, where its parser stops. The checks before parsing look at
// exactly that text, since a field saying less can end it anywhere, inside a character too.
std::optional<std::pair<const char*, const char*>> stateText (const void* data, int sizeInBytes)
{
    constexpr auto headerSize = 8;
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    if (sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto lengthField = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (lengthField <= 0)
        return {};

    const auto* text = bytes + headerSize;
    const auto* end = text + std::min (sizeInBytes - headerSize, lengthField);
    return std::pair { text, std::find (text, end, '\0') };
}

// The framework's parser has more than one way of stepping one character past the end of its text
// (a hexadecimal character reference cut off by the end is one). It is given the text followed by
// a few more terminators, inside its own copy, so that such a step lands on one and it stops; what
// lay after a zero byte in the block is not in the copy to be read.
std::unique_ptr<juce::XmlElement> parseWithSpareEnds (const char* begin, const char* end)
{
    constexpr size_t spareEnds = 8;
    std::vector<char> text (begin, end);
    text.resize (text.size() + spareEnds, '\0');
    return juce::parseXML (
        juce::String (juce::CharPointer_UTF8 (text.data()), juce::CharPointer_UTF8 (text.data() + text.size())));
}
} // namespace

void TESKDynamicsAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();

    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

std::unique_ptr<juce::XmlElement> TESKDynamicsAudioProcessor::readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return {};

    const auto text = stateText (data, sizeInBytes);
    if (! text.has_value())
        return {};

    const auto [begin, end] = *text;
    if (mayNestDeeperThan (begin, end, maxOpenTags) || hasInstructionAfterTheDeclaration (begin, end))
        return {};

    // The framework's parser steps over a malformed UTF-8 sequence by its lead byte alone
    // and can read past the end of the text; a state is always valid UTF-8.
    if (! juce::CharPointer_UTF8::isValidString (begin, static_cast<int> (end - begin)))
        return {};

    return parseWithSpareEnds (begin, end);
}

void TESKDynamicsAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);

    // Only a tree of our own type is taken; anything else leaves every parameter as it is.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    // The tree's type is what the next save writes as the root, so a root spelt in another
    // case is taken under the canonical name rather than kept for ever.
    xml->setTagName (parameters.state.getType().toString());
    auto newState = juce::ValueTree::fromXml (*xml);
    makeValuesReadable (newState);
    keepUnnamedParameters (newState);
    parameters.replaceState (newState);
}

void TESKDynamicsAudioProcessor::makeValuesReadable (juce::ValueTree& newState)
{
    // Each value is read as a number here and by the framework when it takes the tree, so its
    // exponent is bounded first. The framework reads "nan" as a number and would pass it through
    // range limiting and step snapping unchanged, leaving the parameter not a number. Such an
    // entry has no usable value, so it is treated as an entry without one: the parameter takes
    // its default. Infinities need nothing: they are limited to the range like any value outside it.
    static const juce::Identifier valueProperty { "value" };

    for (auto child : newState)
    {
        if (! child.hasProperty (valueProperty))
            continue;

        if (const auto& value = child.getProperty (valueProperty); value.isString())
            if (const auto bounded = withBoundedExponents (value.toString()); bounded != value.toString())
                child.setProperty (valueProperty, bounded, nullptr);

        if (std::isnan (static_cast<double> (child.getProperty (valueProperty))))
            child.removeProperty (valueProperty, nullptr);
    }
}

void TESKDynamicsAudioProcessor::keepUnnamedParameters (juce::ValueTree& newState) const
{
    // JUCE 7 re-links a parameter that the loaded tree does not name to a fresh element
    // without a value, which resets it to its default. A state from a build with fewer
    // parameters must leave those parameters alone, so they get their current value here,
    // appended in ascending identifier order as the framework would append them.
    static const juce::Identifier idProperty { "id" };
    static const juce::Identifier valueProperty { "value" };

    std::set<juce::String> named;
    for (const auto& child : newState)
        named.insert (child.getProperty (idProperty).toString());

    std::set<juce::String> unnamed;
    for (const auto* parameter : getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            if (named.count (ranged->getParameterID()) == 0)
                unnamed.insert (ranged->getParameterID());

    for (const auto& id : unnamed)
    {
        juce::ValueTree element { "PARAM" };
        element.setProperty (idProperty, id, nullptr);
        element.setProperty (valueProperty, static_cast<double> (parameters.getRawParameterValue (id)->load()),
                             nullptr);
        newState.appendChild (element, nullptr);
    }
}
