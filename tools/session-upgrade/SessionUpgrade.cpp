/*
 * Rewrites an Ardour session file so that processors saved with the plug-in's framework build
 * carry control ports and automation keys that the later LV2 binding understands. Control starts
 * in run(), which finds and reads the session and hands its text to upgrade() with a callback that
 * reads plug-in state files. upgrade() scans the text into a flat list of elements, lets
 * upgradeProcessor() collect edits for each matching processor, and applies them together at the
 * end. Offsets in elements and edits refer to the text as it was read, so that text must stay
 * unmodified until the edits are applied. An error in one processor abandons the whole upgrade,
 * and run() writes the backup before it replaces the session.
 */
#include "tools/session-upgrade/SessionUpgrade.h"

#include "formats/lv2/FrameworkState.h"
#include "formats/lv2/Ports.h"
#include "processor/host/ParameterBinding.h"
#include "processor/host/StateCodec.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace sessionupgrade
{
namespace
{
// The framework build's control ports, by index: Ardour keys their automation lists and
// controllables by it.
constexpr int oldFreeWheelingPort = 7;
// Ardour writes this index into automation ids, so a list keyed parameter-8 belongs to the old
// enabled port and is renumbered to lv2ports::enabled.
constexpr int oldEnabledPort = 8;

// An element of the session file, with where its parts lie in the text. Ardour writes plain
// XML (libxml2), so a scanner that knows tags, attributes, comments and declarations reads it;
// the edits then touch only the characters they change.
struct Attribute
{
    // The value is kept with its entities resolved, for comparing; it can be shorter than the raw
    // text it came from.
    std::string name, value;
    // Offsets of the raw text between the quotes, so replacing this range leaves the quotes in
    // place.
    size_t valueStart = 0, valueEnd = 0;
};

// Elements refer to their children by index into the scanned vector, because that vector
// reallocates while it grows and pointers taken during the scan would dangle.
struct Element
{
    std::string name;
    std::vector<Attribute> attributes;
    // The opening tag spans tagStart up to but not including tagEnd, and end lies just past the
    // closing tag. For a self-closing element tagEnd and end are equal.
    size_t tagStart = 0, tagEnd = 0, end = 0;
    bool selfClosing = false;
    std::vector<size_t> children;

    // Returns the first attribute of that name or null. The pointer leads into this element, so it
    // lasts only as long as the element stays where it is.
    const Attribute* attribute (const std::string& attributeName) const
    {
        for (const auto& a : attributes)
            if (a.name == attributeName)
                return &a;
        return nullptr;
    }

    // A missing attribute and an empty one both read as an empty string here; use attribute()
    // where the difference or the offsets matter.
    std::string value (const std::string& attributeName) const
    {
        const auto* a = attribute (attributeName);
        return a != nullptr ? a->value : std::string {};
    }
};

// Resolves the five predefined XML entities in a single pass, so text already produced is not read
// again: "&amp;lt;" becomes "&lt;" and not "<". An ampersand that starts none of the five, as in
// "&#10;", is copied as it stands.
std::string unescaped (const std::string& raw)
{
    static const std::pair<const char*, char> entities[] = {
        { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' }
    };
    std::string text;
    for (size_t i = 0; i < raw.size();)
    {
        auto replaced = false;
        if (raw[i] == '&')
            for (const auto& [entity, character] : entities)
                if (raw.compare (i, std::char_traits<char>::length (entity), entity) == 0)
                {
                    text += character;
                    i += std::char_traits<char>::length (entity);
                    replaced = true;
                    break;
                }
        if (! replaced)
            text += raw[i++];
    }
    return text;
}

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Every element of the text in document order, or why it is no well-formed XML.
std::optional<std::string> scan (const std::string& text, std::vector<Element>& elements)
{
    // Indices of the elements whose closing tag has not come yet, innermost last. The last one is
    // the parent of the next element found.
    std::vector<size_t> open;
    size_t i = 0;
    // Moves i just past the next terminator, or leaves it alone and returns false when there is
    // none, which the callers turn into an error.
    const auto skipPast = [&] (const char* terminator)
    {
        const auto found = text.find (terminator, i);
        if (found == std::string::npos)
            return false;
        i = found + std::char_traits<char>::length (terminator);
        return true;
    };
    // Jumping from one '<' to the next passes over character data, which no edit needs.
    while ((i = text.find ('<', i)) != std::string::npos)
    {
        const auto start = i;
        // Comments and CDATA sections come before the general "<!" case because they share its
        // beginning but may contain '>'. Taken as a declaration, "<!-- a > b -->" would end at the
        // first '>' and tags inside a comment could be read as elements.
        if (text.compare (i, 4, "<!--") == 0)
        {
            if (! skipPast ("-->"))
                return "an unclosed comment";
            continue;
        }
        if (text.compare (i, 9, "<![CDATA[") == 0)
        {
            if (! skipPast ("]]>"))
                return "an unclosed CDATA section";
            continue;
        }
        if (text.compare (i, 2, "<?") == 0 || text.compare (i, 2, "<!") == 0)
        {
            if (! skipPast (">"))
                return "an unclosed declaration";
            continue;
        }
        // A closing tag must match the innermost open element, which is what proves the nesting
        // and makes the recorded end offsets reliable.
        if (text.compare (i, 2, "</") == 0)
        {
            const auto close = text.find ('>', i);
            if (close == std::string::npos || open.empty())
                return "a closing tag without its element";
            auto name = text.substr (i + 2, close - i - 2);
            // XML allows white space before the '>' of a closing tag, so "</Port >" still closes
            // Port.
            while (! name.empty() && isSpace (name.back()))
                name.pop_back();
            auto& element = elements[open.back()];
            if (name != element.name)
                return "</" + name + "> closes <" + element.name + ">";
            element.end = close + 1;
            open.pop_back();
            i = close + 1;
            continue;
        }

        Element element;
        element.tagStart = start;
        ++i;
        while (i < text.size() && ! isSpace (text[i]) && text[i] != '>' && text[i] != '/')
            element.name += text[i++];
        if (element.name.empty())
            return "a tag without a name";
        // Reads one attribute per turn and stops with i on the '>' or on the '/' of "/>", which
        // the code after the loop relies on.
        for (;;)
        {
            while (i < text.size() && isSpace (text[i]))
                ++i;
            if (i >= text.size())
                return "an unclosed <" + element.name + "> tag";
            if (text[i] == '>' || text.compare (i, 2, "/>") == 0)
                break;
            Attribute attribute;
            while (i < text.size() && ! isSpace (text[i]) && text[i] != '=' && text[i] != '>')
                attribute.name += text[i++];
            while (i < text.size() && isSpace (text[i]))
                ++i;
            if (i + 1 >= text.size() || text[i] != '=')
                return "an attribute without a value in <" + element.name + ">";
            ++i;
            while (i < text.size() && isSpace (text[i]))
                ++i;
            const auto quote = i < text.size() ? text[i] : '\0';
            if (quote != '"' && quote != '\'')
                return "an unquoted attribute in <" + element.name + ">";
            // Only the quote character that opened the value closes it, so the other kind of
            // quote, and a '>' too, may stand inside.
            const auto close = text.find (quote, i + 1);
            if (close == std::string::npos)
                return "an unclosed attribute in <" + element.name + ">";
            attribute.valueStart = i + 1;
            attribute.valueEnd = close;
            attribute.value = unescaped (text.substr (i + 1, close - i - 1));
            element.attributes.push_back (std::move (attribute));
            i = close + 1;
        }
        element.selfClosing = text[i] == '/';
        i += element.selfClosing ? 2 : 1;
        // For an element with content this end is provisional until its closing tag is met; for a
        // self-closing one it is final.
        element.tagEnd = element.end = i;
        // The index is taken before the element is appended, so it is the position the element is
        // about to get. Appending at the opening tag is what puts parents before their children.
        const auto index = elements.size();
        // With nothing open, a new element can only be the root, so one that follows an earlier
        // element is refused.
        if (! open.empty())
            elements[open.back()].children.push_back (index);
        else if (! elements.empty())
            return "more than one root element";
        elements.push_back (std::move (element));
        if (! elements.back().selfClosing)
            open.push_back (index);
    }
    // Reached when the text runs out of tags; anything still open means the file was cut short or
    // badly nested.
    if (! open.empty())
        return "<" + elements[open.back()].name + "> is never closed";
    if (elements.empty())
        return "no element at all";
    return std::nullopt;
}

// Replaces the characters from start up to but not including end. Equal offsets make it an
// insertion, and an empty replacement makes it a removal.
struct Edit
{
    size_t start, end;
    std::string replacement;
};

// Where the line that holds only this element starts and ends (its newline included), so that
// removing it leaves no blank line; the element's own span when it shares its line.
std::pair<size_t, size_t> wholeLines (const std::string& text, const Element& element)
{
    auto start = element.tagStart;
    while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t'))
        --start;
    auto end = element.end;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t'))
        ++end;
    // Only blanks may surround the element on its line. For "  <Port/>\n" the range covers the
    // indentation and the newline, while "<a/><b/>" gives just the element's own characters. The
    // minimum covers a last line without a newline.
    if ((start == 0 || text[start - 1] == '\n') && (end == text.size() || text[end] == '\n'))
        return { start, std::min (end + 1, text.size()) };
    return { element.tagStart, element.end };
}

// Returns the blanks that begin the line holding this position, so that inserted lines align with
// their neighbours.
std::string indentationOf (const std::string& text, size_t position)
{
    // At position 0 the subtraction would wrap around to the largest size_t and the search would
    // start from the end of the text.
    const auto lineStart = text.rfind ('\n', position == 0 ? 0 : position - 1);
    const auto first = lineStart == std::string::npos ? 0 : lineStart + 1;
    auto end = first;
    while (end < position && (text[end] == ' ' || text[end] == '\t'))
        ++end;
    return text.substr (first, end - first);
}

// The shortest text that reads back as this float, as Ardour writes a port's value.
std::string numberText (float value)
{
    // Fixed notation keeps exponents out, so 0.00001 is written in full and not as 1e-05. The
    // largest float needs 39 digits in this form, which the buffer holds.
    char buffer[64];
    const auto [end, error] = std::to_chars (buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return error == std::errc() ? std::string (buffer, end) : std::string ("0");
}

// The value that a key of the state holds, read from the Turtle that Ardour (lilv) writes:
// `<KEY> "TEXT"` or `<KEY> NUMBER`; nothing when the key is absent.
std::optional<std::string> stateValue (const std::string& turtle, const std::string& key)
{
    const auto at = turtle.find ("<" + key + ">");
    if (at == std::string::npos)
        return std::nullopt;
    // Steps over the key and its two angle brackets.
    auto i = at + key.size() + 2;
    while (i < turtle.size() && isSpace (turtle[i]))
        ++i;
    // A quoted value ends at the next quote. When that quote is missing the result is an empty
    // string and not nothing, so the key still counts as present.
    if (i < turtle.size() && turtle[i] == '"')
    {
        const auto close = turtle.find ('"', i + 1);
        if (close == std::string::npos)
            return std::string {};
        return turtle.substr (i + 1, close - i - 1);
    }
    // An unquoted value also ends at Turtle's own punctuation, so "<KEY> 3;" gives "3".
    auto end = i;
    while (end < turtle.size() && ! isSpace (turtle[end]) && turtle[end] != ';' && turtle[end] != ']')
        ++end;
    return turtle.substr (i, end - i);
}

// Tells upgradeProcessor() whether the state's values may be used: only frameworkBuild leads to
// edits, the other two leave the processor alone with a note.
enum class SavedBy
{
    frameworkBuild,
    ourBinding,
    nobodyKnown
};

// The values the plug-in takes from a state the framework's build saved, as our binary's restore
// takes them: its program (it had one, Default) before its text.
SavedBy readState (const std::string& turtle, const std::string& uri, ParameterBinding::Values& values,
                   std::string& problem)
{
    // The presence of this key alone decides, whatever its value, and it is tested first so that a
    // state from our binding is not converted.
    if (stateValue (turtle, uri + "#state"))
        return SavedBy::ourBinding;
    // Defaults go in first because a saved program returns with exactly these values, without
    // looking at the state text.
    values = ParameterBinding::defaultValues();
    if (stateValue (turtle, uri + ":Program"))
        return SavedBy::frameworkBuild;
    const auto text = stateValue (turtle, uri + std::string (lv2state::stateStringSuffix));
    if (! text)
        return SavedBy::nobodyKnown;
    // Both failures below are reported through problem while the result is still frameworkBuild,
    // so a caller must check problem before it uses the values.
    const auto bytes = lv2state::decodeFrameworkBase64 (*text);
    if (! bytes)
        problem = "its saved state is not the framework's base64 text";
    else if (! StateCodec::decode (bytes->data(), static_cast<int> (bytes->size()), values))
        problem = "its saved state holds no settings of this plug-in";
    // Decoded values pass through legalValue before they can reach the session as port values.
    for (int i = 0; i < ParameterBinding::numParameters; ++i)
        values[static_cast<size_t> (i)] = ParameterBinding::legalValue (i, values[static_cast<size_t> (i)]);
    return SavedBy::frameworkBuild;
}

// The stereo and the mono plug-in have URIs of their own, and either one marks a processor as
// ours.
bool isOurUri (const std::string& uri)
{
    return uri == lv2ports::stereoUri || uri == lv2ports::monoUri;
}

// Looks at direct children only and returns the first match or null. The pointer leads into
// elements, which must not grow while it is in use.
const Element* childNamed (const std::vector<Element>& elements, const Element& parent, const std::string& name)
{
    for (const auto index : parent.children)
        if (elements[index].name == name)
            return &elements[index];
    return nullptr;
}

// The edits that bring one processor of ours to our binding, or the note why it stays.
std::string upgradeProcessor (const std::string& text, const std::vector<Element>& elements, const Element& processor,
                              const StateReader& readStateText, std::vector<Edit>& edits,
                              std::optional<std::string>& error)
{
    // This URI also forms the state keys and the automation prefix below, so a mono processor is
    // matched against mono names and a stereo one against stereo names.
    const auto uri = processor.value ("unique-id");
    const auto id = processor.value ("id");
    const auto label = "processor " + id + " (" + processor.value ("name") + ")";
    const auto* lv2 = childNamed (elements, processor, "lv2");
    if (lv2 == nullptr)
        return label + ": no plug-in state in the session, left as it is";

    const Element* freeWheelingPort = nullptr;
    const Element* enabledPort = nullptr;
    for (const auto index : lv2->children)
    {
        const auto& port = elements[index];
        if (port.name != "Port")
            continue;
        const auto symbol = port.value ("symbol");
        // This check makes a second run harmless: the Ports written by the first run are
        // recognised here, before any edit has been collected for this processor.
        if (ParameterBinding::indexOf (juce::String::fromUTF8 (symbol.c_str())) >= 0)
            return label + ": already holds our controls, left as it is";
        if (symbol == "freeWheeling")
            freeWheelingPort = &port;
        else if (symbol == "enabled")
            enabledPort = &port;
    }

    const auto stateFolder = lv2->value ("state-dir");
    // No state folder means there is nothing to convert, which is only a note. A folder that is
    // named but whose file cannot be read is an error below and stops the upgrade.
    if (stateFolder.empty())
        return label + ": no saved state, left as it is";
    const auto turtle = readStateText (id, stateFolder);
    // Used in messages only; the callback from run() builds the same path for the actual reading.
    const auto statePath = "plugins/" + id + "/" + stateFolder + "/state.ttl";
    if (! turtle)
    {
        error = label + ": its state " + statePath + " cannot be read";
        return {};
    }
    ParameterBinding::Values values {};
    std::string problem;
    switch (readState (*turtle, uri, values, problem))
    {
        case SavedBy::ourBinding:
            return label + ": saved by our own binding, left as it is";
        case SavedBy::nobodyKnown:
            return label + ": its state holds nothing the framework's build saved, left as it is";
        case SavedBy::frameworkBuild:
            break;
    }
    // Setting error makes upgrade() drop the edits gathered so far, including those of processors
    // that converted well.
    if (! problem.empty())
    {
        error = label + ": " + problem + " (" + statePath + ")";
        return {};
    }

    // A Port for each control, in port order before `enabled`, which stays; freeWheeling is gone.
    std::string ports;
    const auto lv2Indentation = indentationOf (text, lv2->tagStart);
    // The new lines copy the indentation of a Port that is already there, and without one they go
    // two spaces deeper than the lv2 element.
    const auto portIndentation = enabledPort != nullptr        ? indentationOf (text, enabledPort->tagStart)
                                 : freeWheelingPort != nullptr ? indentationOf (text, freeWheelingPort->tagStart)
                                                               : lv2Indentation + "  ";
    for (int i = 0; i < ParameterBinding::numParameters; ++i)
        ports += portIndentation + "<Port symbol=\"" + ParameterBinding::parameterIdOf (i).toStdString() + "\" value=\""
                 + numberText (values[static_cast<size_t> (i)]) + "\"/>\n";
    // A self-closing lv2 element has no room for children, so its final "/>" is replaced by ">",
    // the Ports and a closing tag of its own.
    if (lv2->selfClosing)
        edits.push_back ({ lv2->tagEnd - 2, lv2->tagEnd, ">\n" + ports + lv2Indentation + "</lv2>" });
    else if (enabledPort != nullptr)
    {
        // An insertion has equal start and end. It goes to the start of the enabled Port's line,
        // or right before its tag when other elements share that line.
        const auto lineStart = wholeLines (text, *enabledPort).first;
        edits.push_back ({ lineStart, lineStart, ports });
    }
    else
    {
        // Before the closing tag, on a line of its own.
        const auto close = text.rfind ("</", lv2->end - 1);
        const auto lineStart = text.rfind ('\n', close) + 1;
        edits.push_back ({ lineStart, lineStart, ports });
    }
    // When this Port stands on the line before enabled, its removal ends exactly where the new
    // Ports go in. The insertion has the larger start and is applied first, so the removal does
    // not touch it.
    if (freeWheelingPort != nullptr)
    {
        const auto [start, end] = wholeLines (text, *freeWheelingPort);
        edits.push_back ({ start, end, {} });
    }

    // Automation keyed by the old property URIs goes to our ports; the old enabled port's to ours,
    // the host-driven freeWheeling's nowhere.
    auto lanes = 0;
    if (const auto* automation = childNamed (elements, processor, "Automation"))
        for (const auto index : automation->children)
        {
            const auto& list = elements[index];
            const auto* key = list.attribute ("automation-id");
            if (list.name != "AutomationList" || key == nullptr)
                continue;
            // The rest of the key after this prefix is the parameter's id. The parameter at index
            // 2, for example, becomes "parameter-" followed by firstParameter + 2.
            const auto propertyPrefix = "property-" + uri + ":";
            std::optional<int> port;
            if (key->value.rfind (propertyPrefix, 0) == 0)
            {
                const auto parameter = ParameterBinding::indexOf (
                    juce::String::fromUTF8 (key->value.substr (propertyPrefix.size()).c_str()));
                // An id that is not among our parameters leaves port empty, so that list stays as
                // it was saved.
                if (parameter >= 0)
                    port = static_cast<int> (lv2ports::firstParameter) + parameter;
            }
            else if (key->value == "parameter-" + std::to_string (oldEnabledPort))
                port = static_cast<int> (lv2ports::enabled);
            else if (key->value == "parameter-" + std::to_string (oldFreeWheelingPort))
            {
                const auto [start, end] = wholeLines (text, list);
                edits.push_back ({ start, end, {} });
                continue;
            }
            if (port)
            {
                // Only the characters between the quotes change; the list's events and other
                // attributes stay untouched.
                edits.push_back ({ key->valueStart, key->valueEnd, "parameter-" + std::to_string (*port) });
                // A self-closing list is rekeyed too but holds no events, so it is left out of the
                // count in the note.
                lanes += list.selfClosing ? 0 : 1;
            }
        }

    // Ardour gives a controllable its saved id by symbol, else by index: freeWheeling's would land
    // on one of our controls (a switch, at 0).
    for (const auto index : processor.children)
    {
        const auto& controllable = elements[index];
        if (controllable.name != "Controllable")
            continue;
        const auto symbol = controllable.value ("symbol");
        // Symbols other than freeWheeling and enabled match neither branch, and their Controllable
        // elements are kept as saved.
        if (symbol == "freeWheeling")
        {
            const auto [start, end] = wholeLines (text, controllable);
            edits.push_back ({ start, end, {} });
        }
        else if (const auto* parameter = controllable.attribute ("parameter");
                 symbol == "enabled" && parameter != nullptr)
            edits.push_back ({ parameter->valueStart, parameter->valueEnd, std::to_string (lv2ports::enabled) });
    }

    return label + ": " + std::to_string (ParameterBinding::numParameters) + " controls set from its saved state, "
           + std::to_string (lanes) + " automation lane" + (lanes == 1 ? "" : "s") + " with events moved to our ports";
}
} // namespace

// Works on text alone and writes no file. On an error, or with nothing to edit, the returned text
// is the session as given; notes hold one line for each processor of ours handled before that
// point.
Result upgrade (const std::string& sessionText, const StateReader& readStateText)
{
    Result result;
    result.text = sessionText;
    std::vector<Element> elements;
    if (const auto problem = scan (sessionText, elements))
    {
        result.error = "the session file is no well-formed XML: " + *problem;
        return result;
    }
    // A successful scan guarantees at least one element, and document order puts the root first.
    if (elements.front().name != "Session")
    {
        result.error = "the file is no Ardour session (its root is <" + elements.front().name + ">)";
        return result;
    }

    // One list gathers the edits of all processors, so nothing is applied until each of them has
    // been converted without an error.
    std::vector<Edit> edits;
    for (const auto& element : elements)
        if (element.name == "Processor" && element.value ("type") == "lv2" && isOurUri (element.value ("unique-id")))
        {
            auto note = upgradeProcessor (sessionText, elements, element, readStateText, edits, result.error);
            if (result.error)
                return result;
            result.notes.push_back (std::move (note));
        }
    if (edits.empty())
        return result;

    // From the end back, so that each edit's offsets still hold.
    std::stable_sort (edits.begin(), edits.end(), [] (const Edit& a, const Edit& b) { return a.start > b.start; });
    // Suppose one edit removes 100 to 140 and another inserts at 140: the insertion runs first,
    // and the offsets 100 and 140 still mean the same characters when the removal follows.
    for (const auto& edit : edits)
        result.text.replace (edit.start, edit.end - edit.start, edit.replacement);
    result.changed = true;
    return result;
}

namespace
{
constexpr const char* programName = "tesk-upgrade-ardour-session";

// The count of controls and the version in this text are written out by hand, so they need
// changing along with ParameterBinding::numParameters and the backup suffix in run().
void usage (std::ostream& out)
{
    out << "Usage: " << programName << " SESSION_FOLDER_OR_.ardour_FILE\n"
        << "Brings an Ardour session saved with the LV2 plug-in of TESK Dynamics 0.15.6 or before to\n"
           "the LV2 plug-in of 0.16.0 and later, which took over its URI, so that Ardour's controls\n"
           "show the saved settings and the automation recorded on them plays again.\n"
           "\n"
           "For each TESK Dynamics plug-in that the old version saved, the session file gets a value\n"
           "for each of its 30 controls, taken from the plug-in's saved state, and its automation\n"
           "lanes are moved to the new controls. Nothing else in the file changes. The file as it\n"
           "was is kept beside it as NAME.ardour.0.15.6 (or .0.15.6.1 and so on, never replacing\n"
           "one). A session with nothing to upgrade is left as it is. Close the session in Ardour\n"
           "first.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "  -V, --version  show the version and exit\n"
           "\n"
           "Exit status: 0 when the session was upgraded or had nothing to upgrade, 1 when it\n"
           "cannot be read or upgraded (it is then left untouched), 2 for wrong arguments.\n";
}

// Reads in binary mode, so line endings arrive unchanged and are written back as they were. An
// empty file gives empty text and not a failure; scan() then reports that it has no element.
std::optional<std::string> readFile (const juce::File& file)
{
    std::ifstream stream (file.getFullPathName().toStdString(), std::ios::binary);
    if (! stream)
        return std::nullopt;
    std::ostringstream text;
    text << stream.rdbuf();
    if (stream.bad())
        return std::nullopt;
    return text.str();
}

juce::File sessionFileIn (const juce::File& folder, std::string& problem)
{
    const auto named = folder.getChildFile (folder.getFileName() + ".ardour");
    if (named.existsAsFile())
        return named;
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.ardour");
    if (files.size() == 1)
        return files.getFirst();
    problem = files.isEmpty() ? "holds no .ardour file" : "holds several .ardour files; name the one to upgrade";
    return {};
}
} // namespace

// Returns the exit status that usage() describes. Results go to out and errors to err.
int run (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    // Help and version win wherever they stand, even among arguments that would otherwise be
    // refused.
    for (const auto& argument : arguments)
    {
        if (argument == "-h" || argument == "--help")
        {
            usage (out);
            return 0;
        }
        if (argument == "-V" || argument == "--version")
        {
            out << programName << " " << TESK_VERSION << "\n";
            return 0;
        }
    }
    // A leading '-' is taken as an unknown option, so a session whose name begins that way has to
    // be given as "./-name".
    if (arguments.size() != 1 || arguments.front().empty() || arguments.front()[0] == '-')
    {
        err << programName << ": give one session folder or .ardour file (" << programName << " --help)\n";
        return 2;
    }

    const auto given =
        juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (arguments.front().c_str()));
    auto session = given;
    if (given.isDirectory())
    {
        std::string problem;
        session = sessionFileIn (given, problem);
        if (! problem.empty())
        {
            err << programName << ": " << given.getFullPathName() << " " << problem << "\n";
            return 1;
        }
    }
    const auto path = session.getFullPathName().toStdString();
    const auto text = session.existsAsFile() ? readFile (session) : std::nullopt;
    if (! text)
    {
        err << programName << ": cannot read " << path << "\n";
        return 1;
    }

    // The state files are looked up relative to the session file's own folder, whether a folder or
    // a file was given.
    const auto folder = session.getParentDirectory();
    const auto result = upgrade (*text,
                                 [&folder] (const std::string& processorId, const std::string& stateFolder)
                                 {
                                     return readFile (folder.getChildFile ("plugins")
                                                          .getChildFile (juce::String::fromUTF8 (processorId.c_str()))
                                                          .getChildFile (juce::String::fromUTF8 (stateFolder.c_str()))
                                                          .getChildFile ("state.ttl"));
                                 });
    if (result.error)
    {
        err << programName << ": " << path << ": " << *result.error << "; nothing was changed\n";
        return 1;
    }
    for (const auto& note : result.notes)
        out << note << "\n";
    // Notes without a change mean that plug-ins of ours were found but all left as they are; no
    // notes mean that there were none.
    if (! result.changed)
    {
        out << path << ": " << (result.notes.empty() ? "no TESK Dynamics plug-in in the session" : "nothing to upgrade")
            << "; the file is unchanged\n";
        return 0;
    }

    // The backup first, never over an earlier one, then the new text in one rename.
    auto backup = juce::File (session.getFullPathName() + ".0.15.6");
    // With NAME.ardour.0.15.6 taken this tries .0.15.6.1, then .0.15.6.2, until a name is free, so
    // the copy from an earlier run survives.
    for (int n = 1; backup.exists(); ++n)
        backup = juce::File (session.getFullPathName() + ".0.15.6." + juce::String (n));
    // The backup is written from the bytes that were read, so it matches exactly the text the
    // upgrade worked on.
    if (! backup.replaceWithData (text->data(), text->size()))
    {
        err << programName << ": cannot write the backup " << backup.getFullPathName() << "; nothing was changed\n";
        return 1;
    }
    // The temporary file lies beside the session, which lets it take the session's place by a
    // rename, and its destructor deletes it if that does not happen.
    juce::TemporaryFile temporary (session);
    if (! temporary.getFile().replaceWithData (result.text.data(), result.text.size())
        || ! temporary.overwriteTargetFileWithTemporary())
    {
        err << programName << ": cannot write " << path << "; it is unchanged, the backup is "
            << backup.getFullPathName() << "\n";
        return 1;
    }
    out << path << ": upgraded; the file as it was is " << backup.getFullPathName() << "\n";
    return 0;
}
} // namespace sessionupgrade
