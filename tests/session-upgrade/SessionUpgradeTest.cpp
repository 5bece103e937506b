// The session file's transformation by tesk-upgrade-ardour-session, on small sessions written as
// Ardour 7 writes them with the framework's LV2 build, and the program on a copy of the fixture.
#include "tools/session-upgrade/SessionUpgrade.h"

#include "formats/lv2/Ports.h"
#include "processor/host/ParameterBinding.h"
#include "processor/host/StateCodec.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace
{
const std::string stereo = lv2ports::stereoUri;
const std::string mono = lv2ports::monoUri;

// Defaults with a few values replaced by parameter id. The ids must be real ones, as the index
// found is used without a check.
ParameterBinding::Values valuesWith (std::initializer_list<std::pair<const char*, float>> changes)
{
    auto values = ParameterBinding::defaultValues();
    for (const auto& [id, value] : changes)
        values[static_cast<size_t> (ParameterBinding::indexOf (juce::String (id)))] = value;
    return values;
}

// state.ttl as Ardour writes it for the framework's build: its base64 text under <URI>:StateString.
std::string frameworkState (const std::string& uri, const ParameterBinding::Values& values)
{
    // The text comes from the plug-in's own codec in JUCE's base64 form, a byte count, a dot and
    // then the characters, which is not the common base64.
    return "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\tstate:state [\n\t\t<" + uri + ":StateString> \""
           + StateCodec::encode (values).toBase64Encoding().toStdString() + "\"\n\t] .\n";
}

// The value is pasted in as it is, so the caller supplies the quotes and any type, as in
// "0"^^xsd:int.
std::string stateWithKey (const std::string& key, const std::string& value)
{
    return "<>\n\ta pset:Preset ;\n\tstate:state [\n\t\t<" + key + "> " + value + "\n\t] .\n";
}

// A processor as Ardour saved it with the framework's build (its ports 7 freeWheeling, 8 enabled),
// with these automation lists.
std::string frameworkProcessor (const std::string& id, const std::string& uri, const std::string& lists = {})
{
    // Digits put before the processor's id keep the inner ids distinct: processor 191 gets 1191
    // and 2191 for its lists and 3191 to 5191 for its controllables. The spacing matters as well,
    // since cases() finds and replaces parts of this text literally.
    return "      <Processor id=\"" + id + "\" name=\"TESK Dynamics\" active=\"1\" type=\"lv2\" unique-id=\"" + uri
           + "\" count=\"1\" custom=\"0\">\n"
             "        <Automation>\n"
             "          <AutomationList automation-id=\"parameter-7\" id=\"1"
           + id
           + "\" interpolation-style=\"Discrete\" time-domain=\"BeatTime\" state=\"Off\"/>\n"
             "          <AutomationList automation-id=\"parameter-8\" id=\"2"
           + id + "\" interpolation-style=\"Discrete\" time-domain=\"BeatTime\" state=\"Off\"/>\n" + lists
           + "        </Automation>\n"
             "        <ThruMap/>\n"
             "        <lv2 last-preset-uri=\"\" state-dir=\"state1\">\n"
             "          <Port symbol=\"freeWheeling\" value=\"0\"/>\n"
             "          <Port symbol=\"enabled\" value=\"1\"/>\n"
             "        </lv2>\n"
             "        <Controllable name=\"hidden\" id=\"3"
           + id
           + "\" flags=\"Toggle\" value=\"0\" parameter=\"7\" symbol=\"freeWheeling\"/>\n"
             "        <Controllable name=\"hidden\" id=\"4"
           + id
           + "\" flags=\"Toggle\" value=\"1\" parameter=\"8\" symbol=\"enabled\"/>\n"
             "        <Controllable name=\"property-"
           + uri + ":voice_input\" id=\"5" + id + "\" flags=\"\" property=\"60\"/>\n      </Processor>\n";
}

// One automation lane keyed by property URI, as it stands before the upgrade. It goes into the
// lists argument of frameworkProcessor and so comes after the lanes of ports 7 and 8.
std::string propertyList (const std::string& uri, const std::string& parameterId, const std::string& events)
{
    return "          <AutomationList automation-id=\"property-" + uri + ":" + parameterId
           + "\" id=\"9\" interpolation-style=\"Linear\" time-domain=\"BeatTime\" state=\"Play\">\n"
             "            <events>"
           + events + "</events>\n          </AutomationList>\n";
}

// The XML comment and the route around the processors are there to be preserved: the first test
// compares this surrounding text character by character.
std::string session (const std::string& processors)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Session version=\"7003\" name=\"upgrade\">\n"
           "  <!-- Ardour's own comment -->\n  <Routes>\n    <Route id=\"1\" name=\"Kick\">\n"
           + processors + "    </Route>\n  </Routes>\n</Session>\n";
}

// Returns a copy, so the result does not depend on the root staying alive, or null when no
// processor has the id. The root must have a Routes child.
std::unique_ptr<juce::XmlElement> processorOf (const juce::XmlElement& root, const std::string& id)
{
    for (auto* route : root.getChildByName ("Routes")->getChildIterator())
        for (auto* processor : route->getChildWithTagNameIterator ("Processor"))
            if (processor->getStringAttribute ("id").toStdString() == id)
                return std::make_unique<juce::XmlElement> (*processor);
    return nullptr;
}

// Values stay as text, so that the test itself reads them as numbers. The processor must have an
// lv2 child.
std::map<std::string, std::string> portsOf (const juce::XmlElement& processor)
{
    std::map<std::string, std::string> ports;
    for (auto* port : processor.getChildByName ("lv2")->getChildWithTagNameIterator ("Port"))
        ports[port->getStringAttribute ("symbol").toStdString()] = port->getStringAttribute ("value").toStdString();
    return ports;
}

// A vector and not a set: the order of the lanes and any duplicates are part of what is compared.
std::vector<std::string> automationIdsOf (const juce::XmlElement& processor)
{
    std::vector<std::string> ids;
    for (auto* list : processor.getChildByName ("Automation")->getChildIterator())
        ids.push_back (list->getStringAttribute ("automation-id").toStdString());
    return ids;
}

// One row of the table that the first test runs through. Fields left out at the end of a row take
// their defaults.
struct Case
{
    const char* name;
    std::string session;
    // state.ttl by processor id
    std::map<std::string, std::string> states;
    // With both flags false the session needs nothing: no error, and the text comes back as it
    // was. A failing row also leaves changes false.
    bool fails = false;
    bool changes = false;
    // The values each upgraded processor's ports must hold.
    std::map<std::string, ParameterBinding::Values> upgraded {};
    // The automation ids a processor must hold afterwards, in their order.
    std::map<std::string, std::vector<std::string>> lanes {};
};

// The lane of enabled moves to the port number our build gives it and stays first, because it
// stood before the added lists. The lane of freeWheeling has no successor and must be gone.
std::vector<std::string> ourLanes (std::initializer_list<std::string> more)
{
    std::vector<std::string> ids { "parameter-" + std::to_string (lv2ports::enabled) };
    ids.insert (ids.end(), more);
    return ids;
}

// The two sets differ in their mode and thresholds, so in the row with two plug-ins a state given
// to the wrong processor shows up.
const auto voiceSettings = valuesWith ({ { "voice_threshold", -30.0f }, { "voice_attack", 15.0f }, { "mode", 0.0f } });
const auto pulseSettings = valuesWith ({ { "pulse_threshold", -26.5f }, { "pulse_mix", 85.0f }, { "mode", 1.0f } });
// Off the knob's range and step: the port must hold what the plug-in's parameter would.
const auto illegalSettings = valuesWith ({ { "pulse_ratio", 5.3f }, { "voice_deess_focus", 123456.0f } });

// Rows that must change come first, then those that must stay as they are, then those that must
// fail.
std::vector<Case> cases()
{
    const auto upgradedPort = "          <Port symbol=\"voice_threshold\" value=\"-30\"/>\n";
    auto alreadyUpgraded = frameworkProcessor ("191", stereo);
    // One port named after a parameter marks the processor as done, even though its old ports and
    // its readable state string are still there.
    alreadyUpgraded.insert (alreadyUpgraded.find ("          <Port symbol=\"enabled\""), upgradedPort);
    auto selfClosing = frameworkProcessor ("191", stereo);
    const auto lv2Start = selfClosing.find ("        <lv2 ");
    // The 7 is the length of the closing tag with its line break, so the whole lv2 node goes and
    // one without any Port takes its place. The upgrade must then create the ports and not merely
    // fill an existing list.
    selfClosing.replace (lv2Start, selfClosing.find ("</lv2>\n") + 7 - lv2Start,
                         "        <lv2 state-dir=\"state1\"/>\n");
    const auto events = "b0 -40\nb3840 -10\n";

    // Of the two bad state strings, one announces 12 bytes although six characters of six bits can
    // hold only four; the other announces 4, which fits, but those bytes are no state. Both must
    // fail. The "no XML" row cuts a good session at 400 characters, which leaves its elements
    // unclosed.
    return {
        { "one plug-in",
          session (frameworkProcessor ("191", stereo)),
          { { "191", frameworkState (stereo, pulseSettings) } },
          false,
          true,
          { { "191", pulseSettings } },
          { { "191", ourLanes ({}) } } },
        { "two plug-ins",
          session (frameworkProcessor ("191", stereo) + frameworkProcessor ("300", stereo)),
          { { "191", frameworkState (stereo, pulseSettings) }, { "300", frameworkState (stereo, voiceSettings) } },
          false,
          true,
          { { "191", pulseSettings }, { "300", voiceSettings } } },
        { "mono",
          session (frameworkProcessor ("191", mono)),
          { { "191", frameworkState (mono, voiceSettings) } },
          false,
          true,
          { { "191", voiceSettings } } },
        { "values off the range and step",
          session (frameworkProcessor ("191", stereo)),
          { { "191", frameworkState (stereo, illegalSettings) } },
          false,
          true,
          { { "191", illegalSettings } } },
        { "an lv2 node without ports",
          session (selfClosing),
          { { "191", frameworkState (stereo, pulseSettings) } },
          false,
          true,
          { { "191", pulseSettings } } },
        { "a program, which the framework's build took before its text",
          session (frameworkProcessor ("191", stereo)),
          { { "191", stateWithKey (stereo + ":Program", "\"0\"^^xsd:int") } },
          false,
          true,
          { { "191", ParameterBinding::defaultValues() } } },
        { "automation on properties",
          session (frameworkProcessor ("191", stereo,
                                       propertyList (stereo, "pulse_threshold", events)
                                           + propertyList (stereo, "mode", "b0 0\nb1920 1\n"))),
          { { "191", frameworkState (stereo, pulseSettings) } },
          false,
          true,
          { { "191", pulseSettings } },
          { { "191", ourLanes ({ "parameter-20", "parameter-29" }) } } },
        { "already upgraded", session (alreadyUpgraded), { { "191", frameworkState (stereo, pulseSettings) } } },
        { "saved by our own binding",
          session (frameworkProcessor ("191", stereo)),
          { { "191", stateWithKey (stereo + "#state", "\"AAAA\"^^atom:Chunk") } } },
        { "no plug-in of ours",
          session (frameworkProcessor ("191", "urn:other:plugin")),
          { { "191", frameworkState ("urn:other:plugin", pulseSettings) } } },
        { "broken state string",
          session (frameworkProcessor ("191", stereo)),
          { { "191", stateWithKey (stereo + ":StateString", "\"12.VMjLgf\"") } },
          true },
        { "a state of other bytes",
          session (frameworkProcessor ("191", stereo)),
          { { "191", stateWithKey (stereo + ":StateString", "\"4.VMjLgf\"") } },
          true },
        { "state folder missing", session (frameworkProcessor ("191", stereo)), {}, true },
        { "no XML", session (frameworkProcessor ("191", stereo)).substr (0, 400), {}, true },
        { "no session", "<?xml version=\"1.0\"?>\n<Other/>\n", {}, true },
    };
}
} // namespace

TEST (SessionUpgrade, EditsOnlyOurProcessorsOfTheFrameworksBuild)
{
    // Every row goes through the same checks; the traces name the row, and further down the
    // processor, in each failure.
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        // The upgrade gets the session's text and a function that looks up a state by processor id
        // and folder. This one answers only for the folder written in the processor's state-dir,
        // so a wrong folder looks the same as a missing state.
        const auto result = sessionupgrade::upgrade (c.session,
                                                     [&c] (const std::string& id, const std::string& folder)
                                                     {
                                                         const auto state = c.states.find (id);
                                                         return state != c.states.end() && folder == "state1"
                                                                    ? std::optional (state->second)
                                                                    : std::nullopt;
                                                     });
        EXPECT_EQ (result.error.has_value(), c.fails) << result.error.value_or ("");
        EXPECT_EQ (result.changed, c.changes);
        if (! c.changes)
        {
            // Holds for failures too: even with an error the text returned is the input, character
            // for character.
            EXPECT_EQ (result.text, c.session);
            continue;
        }

        const auto root = juce::parseXML (result.text);
        ASSERT_NE (root, nullptr);
        // What is not ours stays as it was: the lines before the first processor, after the last.
        const auto first = c.session.find ("      <Processor");
        // The 13 is the length of the closing tag with its line break, so last points just behind
        // the final processor.
        const auto last = c.session.rfind ("</Processor>\n") + 13;
        EXPECT_EQ (result.text.substr (0, first), c.session.substr (0, first));
        // The processors change length, so the tail is measured from the end: if 100 characters of
        // the input follow last, the final 100 of the result must equal them.
        EXPECT_EQ (result.text.substr (result.text.size() - (c.session.size() - last)), c.session.substr (last));

        for (const auto& [id, values] : c.upgraded)
        {
            SCOPED_TRACE (id);
            const auto processor = processorOf (*root, id);
            ASSERT_NE (processor, nullptr);
            const auto ports = portsOf (*processor);
            // The row whose lv2 node has no ports never had an enabled port to keep, so there the
            // count is 0 and in the other rows 1.
            const auto keptEnabled = c.session.find ("<Port symbol=\"enabled\"") != std::string::npos ? 1u : 0u;
            // The exact total, together with the symbol checks below, leaves no room for a port
            // that is neither a parameter nor enabled.
            EXPECT_EQ (ports.size(), static_cast<size_t> (ParameterBinding::numParameters) + keptEnabled);
            EXPECT_EQ (ports.count ("freeWheeling"), 0u);
            EXPECT_EQ (ports.count ("enabled"), keptEnabled);
            for (int i = 0; i < ParameterBinding::numParameters; ++i)
            {
                const auto symbol = ParameterBinding::parameterIdOf (i).toStdString();
                // An ASSERT, because ports.at below would throw if the symbol were missing.
                ASSERT_EQ (ports.count (symbol), 1u) << symbol;
                // Read back as Ardour reads it, the text is the value the plug-in would hold.
                EXPECT_EQ (std::stof (ports.at (symbol)),
                           ParameterBinding::legalValue (i, values[static_cast<size_t> (i)]))
                    << symbol << " = " << ports.at (symbol);
            }
            // freeWheeling's controllable would land on our port 7; enabled's goes to ours.
            for (auto* controllable : processor->getChildWithTagNameIterator ("Controllable"))
            {
                // Both old controllables are looked at: one must be gone, the other must carry the
                // new number, since Ardour ties them to ports by index.
                EXPECT_NE (controllable->getStringAttribute ("symbol"), "freeWheeling");
                if (controllable->getStringAttribute ("symbol") == "enabled")
                {
                    EXPECT_EQ (controllable->getIntAttribute ("parameter"), static_cast<int> (lv2ports::enabled));
                }
            }
        }
        // Rows without lanes skip this loop; for them only the ports are checked.
        for (const auto& [id, lanes] : c.lanes)
        {
            const auto processor = processorOf (*root, id);
            ASSERT_NE (processor, nullptr);
            EXPECT_EQ (automationIdsOf (*processor), lanes);
        }
    }
}

TEST (SessionUpgrade, KeepsALanesEventsAndAttributes)
{
    const auto events = "b0 -40\nb3840 -10\n";
    const auto before = session (frameworkProcessor ("191", stereo, propertyList (stereo, "pulse_threshold", events)));
    // The same state is given for whatever id and folder are asked, as this test is about the lane
    // alone.
    const auto result = sessionupgrade::upgrade (before, [] (const std::string&, const std::string&)
                                                 { return frameworkState (stereo, pulseSettings); });
    ASSERT_TRUE (result.changed);
    auto renamed = propertyList (stereo, "pulse_threshold", events);
    // The expected text is the old lane with nothing but its automation-id exchanged. Finding it
    // in one piece proves that the interpolation, the time domain, the play state, the events and
    // even the spacing were kept.
    renamed.replace (renamed.find ("property-"), ("property-" + stereo + ":pulse_threshold").size(), "parameter-20");
    EXPECT_NE (result.text.find (renamed), std::string::npos) << result.text;
}

// The program on a copy of the session that Ardour saved with 0.15.6: the backup, a second run,
// a broken session left as it was.
TEST (SessionUpgrade, ProgramKeepsABackupAndLeavesWhatItCannotUpgrade)
{
    // The destructor removes the folder even when an ASSERT leaves the test early.
    struct Folder
    {
        juce::File file =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tesk-upgrade", {});
        ~Folder() { file.deleteRecursively(); }
    } folder;
    // The program rewrites the session in place, so it works on a copy and the fixture stays
    // usable for the next run.
    const auto copy = folder.file.getChildFile ("upgrade");
    ASSERT_TRUE (juce::File (TESK_ARDOUR_FIXTURE).getChildFile ("session").copyDirectoryTo (copy));
    const auto file = copy.getChildFile ("upgrade.ardour");
    const auto original = file.loadFileAsString();
    // Calls the program's entry in this process, without a program name among the arguments. Both
    // streams end up in out, which is replaced at each call.
    const auto run = [] (const juce::File& given, std::string& out)
    {
        std::ostringstream output, errors;
        const auto status = sessionupgrade::run ({ given.getFullPathName().toStdString() }, output, errors);
        out = output.str() + errors.str();
        return status;
    };

    std::string out;
    // Given the folder here and the session file itself in the second run; both forms must work.
    EXPECT_EQ (run (copy, out), 0) << out;
    EXPECT_EQ (copy.getChildFile ("upgrade.ardour.0.15.6").loadFileAsString(), original);
    const auto upgraded = file.loadFileAsString();
    EXPECT_NE (upgraded, original);
    EXPECT_TRUE (upgraded.contains ("<Port symbol=\"pulse_threshold\""));

    // Finding nothing to do counts as success, so the status is 0 while the file stays as the
    // first run left it.
    EXPECT_EQ (run (file, out), 0) << out;
    EXPECT_NE (out.find ("nothing to upgrade"), std::string::npos) << out;
    EXPECT_EQ (file.loadFileAsString(), upgraded);

    // The original again, beside its backup: a second backup, never over the first.
    ASSERT_TRUE (file.replaceWithText (original, false, false, nullptr));
    EXPECT_EQ (run (copy, out), 0) << out;
    EXPECT_EQ (copy.getChildFile ("upgrade.ardour.0.15.6").loadFileAsString(), original);
    EXPECT_EQ (copy.getChildFile ("upgrade.ardour.0.15.6.1").loadFileAsString(), original);

    // A state that cannot be read: non-zero, the session as it was, no backup.
    ASSERT_TRUE (file.replaceWithText (original, false, false, nullptr));
    // The path is made of the processor's id and its state-dir, which is how the program finds the
    // state that belongs to a processor.
    ASSERT_TRUE (copy.getChildFile ("plugins/191/state1/state.ttl")
                     .replaceWithText ("<> state:state [ <" + stereo + ":StateString> \"9.x\" ] ."));
    EXPECT_EQ (run (copy, out), 1) << out;
    EXPECT_EQ (file.loadFileAsString(), original);
    // With the plain name and .1 already taken, .2 is the name a third backup would have got.
    EXPECT_FALSE (copy.getChildFile ("upgrade.ardour.0.15.6.2").exists());

    EXPECT_EQ (run (copy.getChildFile ("missing.ardour"), out), 1);
    std::ostringstream help, errors;
    EXPECT_EQ (sessionupgrade::run ({ "--help" }, help, errors), 0);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // help begins with the usage line.
    EXPECT_EQ (help.str().rfind ("Usage: tesk-upgrade-ardour-session", 0), 0u);
    // A call without arguments gives 2, which a script can tell from the 1 of a session that could
    // not be upgraded.
    EXPECT_EQ (sessionupgrade::run ({}, help, errors), 2);
}
