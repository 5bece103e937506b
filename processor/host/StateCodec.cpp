#include "processor/host/StateCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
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
juce::String boundedExponents (const juce::String& text)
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

namespace StateCodec
{
juce::String withBoundedExponents (const juce::String& text)
{
    return boundedExponents (text);
}

std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes)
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

void writeBinary (const juce::XmlElement& xml, juce::MemoryBlock& destData)
{
    // The framework's binary XML block, byte for byte: magic number, text length, the text on one
    // line and its terminator.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    destData.reset();
    {
        juce::MemoryOutputStream out (destData, false);
        out.writeInt (static_cast<int> (magicXmlNumber));
        out.writeInt (0);
        xml.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }
    const auto length = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (destData.getSize() - 9));
    std::memcpy (static_cast<char*> (destData.getData()) + 4, &length, sizeof length);
}

juce::MemoryBlock encode (const ParameterBinding::Values& values)
{
    // The shell's tree holds one element per parameter in ascending identifier order.
    std::vector<std::pair<juce::String, float>> entries;
    for (int index = 0; index < ParameterBinding::numParameters; ++index)
        entries.emplace_back (ParameterBinding::parameterIdOf (index), values[static_cast<size_t> (index)]);
    std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    juce::XmlElement root (rootTag);
    for (const auto& [id, value] : entries)
    {
        auto* element = root.createNewChildElement (parameterTag);
        element->setAttribute ("id", id);
        element->setAttribute ("value", static_cast<double> (value));
    }
    juce::MemoryBlock block;
    writeBinary (root, block);
    return block;
}

bool decode (const void* data, int sizeInBytes, ParameterBinding::Values& values)
{
    const auto xml = readXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootTag))
        return false;

    // As the shell takes a tree: a parameter it does not name keeps its value, one named without a
    // usable value takes its default, and every value is limited and stepped as the parameter does.
    const auto defaults = ParameterBinding::defaultValues();
    auto restored = values;
    for (const auto* child : xml->getChildIterator())
    {
        const auto index = ParameterBinding::indexOf (child->getStringAttribute ("id"));
        if (index < 0)
            continue;
        const auto at = static_cast<size_t> (index);
        if (! child->hasAttribute ("value"))
        {
            restored[at] = defaults[at];
            continue;
        }
        const auto number = withBoundedExponents (child->getStringAttribute ("value")).getDoubleValue();
        restored[at] =
            std::isnan (number) ? defaults[at] : ParameterBinding::legalValue (index, static_cast<float> (number));
    }
    values = restored;
    return true;
}
} // namespace StateCodec
