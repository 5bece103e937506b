// Writes the Turtle of the LV2 bundle: its manifest, both plug-ins' ports, the editor's
// description and the presets as port values.
//   tesk-lv2-turtle BUNDLE
// Everything comes from the parameter table and the factory preset file that tesk-render
// compiles in, so a host's controls, a preset applied by a host and the renderer agree.
#include "FactoryPresetText.h"
#include "formats/lv2/Ports.h"
#include "processor/host/ParameterBinding.h"
#include "processor/host/ParameterTable.h"

#include <charconv>
#include <iostream>
#include <optional>
#include <vector>

namespace
{
// One parameter as its port describes it. Its position in the list matters as much as its fields:
// the same index picks the port, the processor's parameter and the entry in Preset::values.
struct Control
{
    juce::String symbol;
    juce::String name;
    float minimum;
    float maximum;
    float step;
    float defaultValue;
    // Decides both how a preset's text is read (parseSetting) and which port properties are
    // written (controlPort).
    enum class Kind
    {
        number,
        toggle,
        choice
    } kind;
    juce::String unit; // a units: term, or empty
    juce::String group;
};

// The parameters in host order, which is the order of their ports.
std::vector<Control> controls()
{
    using namespace ParameterTable;
    std::vector<Control> list;
    for (int bank = 0; bank < numBanks; ++bank)
        for (const auto& entry : bankEntries)
            if (entry.inBank (bank))
            {
                const auto isSwitch = entry.readout == Readout::onOff;
                const auto unit = juce::String (unitOf (entry.readout));
                // Only picks the port group below. The pulse test comes first there, so a de-ess
                // entry of the PULSE bank would be grouped under pulse.
                const auto deEsser = juce::String (entry.baseId).startsWith ("deess");
                // Audacity keys an effect's settings by port name, so a name both banks have
                // carries its bank's, else one value would drive both ports.
                const auto inBothBanks = entry.inBank (voiceBank) && entry.inBank (pulseBank);
                const auto name = inBothBanks
                                      ? juce::String (mode.choices[static_cast<size_t> (bank)]) + " " + entry.name
                                      : juce::String (entry.name);
                // The default is dereferenced untested, so an entry that inBank accepts must hold
                // a default for that bank.
                list.push_back ({ parameterId (bank, entry.baseId), name, entry.minimum, entry.maximum, entry.step,
                                  *entry.defaults[static_cast<size_t> (bank)],
                                  isSwitch ? Control::Kind::toggle : Control::Kind::number,
                                  unit == "dB"   ? "units:db"
                                  : unit == "ms" ? "units:ms"
                                  : unit == "Hz" ? "units:hz"
                                  : unit == "%"  ? "units:pc"
                                                 : "",
                                  bank == pulseBank ? "pulse"
                                  : deEsser         ? "deesser"
                                                    : "voice" });
            }
    // The two parameters that belong to no bank come last, bypass before mode. The order must
    // match the processor's, which readPresets checks.
    list.push_back (
        { bypass.id, bypass.name, 0.0f, 1.0f, 1.0f, bypass.defaultOn ? 1.0f : 0.0f, Control::Kind::toggle, "", "" });
    // The value is the index of the choice, so two choices give a range of 0 to 1.
    list.push_back ({ mode.id, mode.name, 0.0f, static_cast<float> (mode.choices.size() - 1), 1.0f,
                      static_cast<float> (mode.defaultIndex), Control::Kind::choice, "", "" });
    return list;
}

// The shortest text that reads back as the same float, always with a decimal point, as Turtle
// needs for a decimal.
juce::String floatText (float value)
{
    char text[32];
    // to_chars ignores the locale, so no decimal comma can get into the Turtle. It writes no
    // terminator either, hence the length taken from result.ptr. 15 comes out as "15" and leaves
    // as "15.0".
    const auto result = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::fixed);
    juce::String written (text, static_cast<size_t> (result.ptr - text));
    return written.containsChar ('.') ? written : written + ".0";
}

// Backslashes are doubled before the quotes are escaped; the other way round, the backslash put
// before a quote would itself be doubled and the string would end early. Line breaks are not
// escaped, so the text must be a single line.
juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// A number counts as whole only if its step is exactly 1 and it starts on a whole number: a
// minimum of 0.5 with step 1 would give 0.5, 1.5 and so on.
bool isInteger (const Control& control)
{
    return control.kind != Control::Kind::number
           || (control.step == 1.0f && control.minimum == std::floor (control.minimum));
}

// A value as the processor holds it once a host or the renderer has set it; the controls are in
// the parameters' host order.
float storedValue (size_t index, float value)
{
    return ParameterBinding::legalValue (static_cast<int> (index), value);
}

// The values stand in the order of the control list and are already in the form storedValue gives.
// The suffix follows the plug-in's URI after a colon, and both the manifest and the presets file
// build the preset's URI that way.
struct Preset
{
    juce::String name;
    juce::String about;
    juce::String uriSuffix;
    std::vector<float> values; // one per control
};

// Names are tried first, without regard to case, and then a plain number, so a toggle takes "on",
// "true" or "1". The range is left to the caller.
std::optional<float> parseSetting (const Control& control, const juce::String& text)
{
    if (control.kind == Control::Kind::choice)
        for (size_t index = 0; index < ParameterTable::mode.choices.size(); ++index)
            if (text.equalsIgnoreCase (ParameterTable::mode.choices[index]))
                return static_cast<float> (index);
    if (control.kind == Control::Kind::toggle && (text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("true")))
        return 1.0f;
    if (control.kind == Control::Kind::toggle && (text.equalsIgnoreCase ("off") || text.equalsIgnoreCase ("false")))
        return 0.0f;
    const auto* begin = text.toRawUTF8();
    const auto* end = begin + strlen (begin);
    float value = 0.0f;
    // The whole text must be used up: "3 dB" stops at the space and is refused, and so is an empty
    // text. from_chars skips no leading blanks, so the text has to arrive trimmed.
    const auto result = std::from_chars (begin, end, value);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

// "Warm & Wide 2" becomes "preset-warm--wide-2": each space turns into a hyphen, then the "&" is
// dropped. The result is part of the preset's URI, so names must still differ after this, and
// renaming a preset changes its URI.
juce::String presetSuffix (const juce::String& name)
{
    return "preset-"
           + name.toLowerCase().replaceCharacters (" ", "-").retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789-");
}

// Default, then the factory presets in file order. A factory preset starts from every parameter
// at its default, as tesk-render's --preset does, then sets what it names. Even a default is held
// as the parameter stores it (15 ms attack as 15.000001), so the ports' defaults are the table's
// and Default's values are the renderer's.
bool readPresets (const std::vector<Control>& list, std::vector<Preset>& presets)
{
    std::vector<float> reset;
    // storedValue and the port numbers rely on a control's index being the processor's parameter
    // index. This is checked before the first storedValue call, so a changed order stops the tool
    // instead of writing values to the wrong ports.
    for (size_t index = 0; index < list.size(); ++index)
        if (list[index].symbol != ParameterBinding::parameterIdOf (static_cast<int> (index)))
        {
            std::cerr << "tesk-lv2-turtle: control " << index << " is not the parameter of that index\n";
            return false;
        }
    for (size_t index = 0; index < list.size(); ++index)
        reset.push_back (storedValue (index, list[index].defaultValue));
    // Default goes in first and has a fixed suffix. It cannot clash with a factory preset, whose
    // suffix starts with "preset-".
    presets.push_back ({ "Default", "Every control at its default.", "preset1", reset });

    const auto lines = juce::StringArray::fromLines (factoryPresetText);
    for (int index = 0; index < lines.size(); ++index)
    {
        const auto line = lines[index].trim();
        // Returns false so that a caller can report and give up in one statement. The line is
        // counted from 1, as editors do.
        const auto fail = [&] (const juce::String& why)
        {
            std::cerr << "tesk-lv2-turtle: factory-presets.txt line " << index + 1 << ": " << why << "\n";
            return false;
        };
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;
        // Each header starts from a fresh copy of the defaults, so nothing set in the preset
        // before it carries over.
        if (line.startsWithChar ('[') && line.endsWithChar (']'))
        {
            const auto name = line.substring (1, line.length() - 1).trim();
            presets.push_back ({ name, {}, presetSuffix (name), reset });
            continue;
        }
        // With only Default in the list no header has been seen yet, and the line would change
        // Default itself. The test stands before the about line's, so that one is refused here
        // too.
        if (presets.size() == 1)
            return fail ("a setting before the first preset");
        // Has to come before the split at "=", since a description may contain that sign. A second
        // about line replaces the first.
        if (line.startsWith ("about:"))
        {
            presets.back().about = line.fromFirstOccurrenceOf ("about:", false, false).trim();
            continue;
        }
        // A line without "=" becomes all id and no text. It then fails below, either as an unknown
        // parameter or because an empty text is no value.
        const auto id = line.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto text = line.fromFirstOccurrenceOf ("=", false, false).trim();
        size_t at = 0;
        while (at < list.size() && list[at].symbol != id)
            ++at;
        if (at == list.size())
            return fail ("unknown parameter '" + id + "'");
        const auto value = parseSetting (list[at], text);
        // The range is tested on the value as written, before storedValue can change it, so a
        // number out of range is reported with its line. If an id is set twice in a preset, the
        // later line wins.
        if (! value || *value < list[at].minimum || *value > list[at].maximum)
            return fail ("'" + text + "' is not a value of " + id);
        presets.back().values[at] = storedValue (at, *value);
    }
    return true;
}

// Prefixes hold only within one Turtle document, so each of the describe functions starts its text
// with this whole set, whether or not it uses every one.
const juce::String prefixes = "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                              "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                              "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                              "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                              "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                              "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                              "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                              "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Written as relative references, which resolve against the bundle's folder, so the built
// libraries must lie there under these names.
const char* const audioBinary = "tesk-dynamics.so";
const char* const uiBinary = "tesk-dynamics-ui.so";

// What differs between the stereo and the mono plug-in; controls, presets and editor are shared.
// The two file names serve both as the files main writes and as the manifest's references to them,
// so they cannot drift apart.
struct Variant
{
    juce::String uri;
    juce::String name;
    uint32_t numChannels;
    juce::String descriptionFile;
    juce::String presetsFile;
};

// Gives the inside of one port's brackets; describePlugin adds the brackets when it joins the
// ports. Each line ends in a semicolon, which Turtle allows before a closing bracket, so optional
// lines can be added freely.
juce::String controlPort (const Control& control, uint32_t index, const juce::String& uri)
{
    auto port = "\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " + juce::String (index) + " ;\n\t\tlv2:symbol "
                + quoted (control.symbol) + " ;\n\t\tlv2:name " + quoted (control.name) + " ;\n\t\tlv2:default "
                + floatText (control.defaultValue) + " ;\n\t\tlv2:minimum " + floatText (control.minimum)
                + " ;\n\t\tlv2:maximum " + floatText (control.maximum) + " ;\n";
    if (control.kind == Control::Kind::toggle)
        port += "\t\tlv2:portProperty lv2:toggled , lv2:integer ;\n";
    else if (control.kind == Control::Kind::choice)
    {
        port += "\t\tlv2:portProperty lv2:enumeration , lv2:integer ;\n";
        // The scale points carry the same indices that parseSetting returns for the choices'
        // names.
        for (size_t choice = 0; choice < ParameterTable::mode.choices.size(); ++choice)
            port += "\t\tlv2:scalePoint [ rdfs:label " + quoted (ParameterTable::mode.choices[choice]) + " ; rdf:value "
                    + floatText (static_cast<float> (choice)) + " ] ;\n";
    }
    else if (isInteger (control))
        port += "\t\tlv2:portProperty lv2:integer ;\n";
    else
        port += "\t\tpprop:rangeSteps "
                + juce::String (juce::roundToInt ((control.maximum - control.minimum) / control.step) + 1) + " ;\n";
    // LV2 has no ready-made unit for a ratio, so one is defined in place, found by the end of the
    // symbol. Its render text is a printf format: 4 shows as "4.0:1". Number ports that are not
    // whole get their step count just above: 0 to 10 in steps of 0.1 is 100 steps, so 101
    // positions, rounded to absorb float error.
    if (control.unit.isNotEmpty())
        port += "\t\tunits:unit " + control.unit + " ;\n";
    else if (control.symbol.endsWith ("_ratio"))
        port += "\t\tunits:unit [ a units:Unit ; rdfs:label \"ratio\" ; units:symbol \":1\" ; units:render "
                "\"%.1f:1\" ] ;\n";
    // Each group named here needs its own description at the end of describePlugin. Bypass and
    // mode have no group.
    if (control.group.isNotEmpty())
        port += "\t\tpg:group <" + uri + "#" + control.group + "> ;\n";
    return port;
}

// Output ports carry no default, since the plug-in sets them. The symbols passed in must stay
// equal to those describeUi asks to be notified of.
juce::String meterPort (uint32_t index, const char* symbol, const char* name, float minimum, float maximum)
{
    return "\t\ta lv2:OutputPort , lv2:ControlPort ;\n\t\tlv2:index " + juce::String (index) + " ;\n\t\tlv2:symbol "
           + quoted (symbol) + " ;\n\t\tlv2:name " + quoted (name) + " ;\n\t\tlv2:minimum " + floatText (minimum)
           + " ;\n\t\tlv2:maximum " + floatText (maximum) + " ;\n\t\tunits:unit units:db ;\n";
}

// Builds the text in three parts: the plug-in's own properties, its ports as one bracketed list,
// and the port groups those ports refer to.
juce::String describePlugin (const Variant& variant, const std::vector<Control>& list)
{
    const auto& uri = variant.uri;
    auto text = prefixes;
    text += "<" + uri + ">\n\ta lv2:Plugin , lv2:CompressorPlugin , doap:Project ;\n\tdoap:name "
            + quoted (variant.name)
            + " ;\n\tdoap:license <http://spdx.org/licenses/GPL-3.0-only> ;\n\tdoap:maintainer [ a "
              "<http://xmlns.com/foaf/0.1/Person> ; <http://xmlns.com/foaf/0.1/name> \"TESK Dynamics\" ; "
              "<http://xmlns.com/foaf/0.1/homepage> <https://tesk-dynamics.audio> ] ;\n\tlv2:minorVersion "
            + juce::String (TESK_VERSION_MINOR) + " ;\n\tlv2:microVersion " + juce::String (TESK_VERSION_MICRO)
            + " ;\n\trdfs:comment \"Dual-bank compressor with oversampled saturation and de-esser\" ;\n"
              // Nothing is required: without urid:map the state is not saved, and any block length works.
              "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufs:boundedBlockLength ;\n"
              "\topts:supportedOption bufs:maxBlockLength , bufs:nominalBlockLength ;\n"
              "\tlv2:extensionData state:interface ;\n\tui:ui <"
            + lv2ports::uiUri + "> ;\n\tpg:mainInput <" + uri + "#in> ;\n\tpg:mainOutput <" + uri + "#out> ;\n";

    // A port's place is given by its lv2:index, taken from Ports.h, and not by the order in which
    // it is added here.
    juce::StringArray ports;
    for (uint32_t index = 0; index < list.size(); ++index)
        ports.add (controlPort (list[index], lv2ports::firstParameter + index, uri));
    // The designation lets a host use this port for its own bypass control. It is separate from
    // the bypass parameter, which has a control port like the others, and its default of 1 leaves
    // the plug-in processing.
    ports.add ("\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " + juce::String (lv2ports::enabled)
               + " ;\n\t\tlv2:symbol \"enabled\" ;\n\t\tlv2:name \"Enabled\" ;\n\t\tlv2:designation lv2:enabled ;\n"
                 "\t\tlv2:default 1.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
                 "\t\tlv2:portProperty lv2:toggled , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n");
    // The designation tells the host which output to read for delay compensation. The value is in
    // sample frames and the maximum is the constant in Ports.h.
    ports.add ("\t\ta lv2:OutputPort , lv2:ControlPort ;\n\t\tlv2:index " + juce::String (lv2ports::latency)
               + " ;\n\t\tlv2:symbol \"latency\" ;\n\t\tlv2:name \"Latency\" ;\n\t\tlv2:designation lv2:latency ;\n"
                 "\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum "
               + floatText (static_cast<float> (lv2ports::latencySamples))
               + " ;\n\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , "
                 "pprop:notOnGUI ;\n\t\tunits:unit units:frame ;\n");
    ports.add (meterPort (lv2ports::gainReduction, "gain_reduction", "Gain Reduction", 0.0f, 60.0f));
    ports.add (meterPort (lv2ports::inputLevel, "input_level", "Input Level", -100.0f, 30.0f));
    ports.add (meterPort (lv2ports::outputLevel, "output_level", "Output Level", -100.0f, 30.0f));

    // Mono reads only the first entry, which is then the centre; "pg:right" is reached only by the
    // second channel of the stereo plug-in. Mono symbols have no suffix: "in" and "out" instead of
    // "in_l" and "in_r".
    const auto stereo = variant.numChannels == 2;
    const char* const designations[] { stereo ? "pg:left" : "pg:center", "pg:right" };
    for (uint32_t channel = 0; channel < variant.numChannels; ++channel)
    {
        const auto suffix = stereo ? juce::String (channel == 0 ? "_l" : "_r") : juce::String();
        const auto side = stereo ? juce::String (channel == 0 ? " L" : " R") : juce::String();
        ports.add ("\t\ta lv2:InputPort , lv2:AudioPort ;\n\t\tlv2:index " + juce::String (lv2ports::audioIn (channel))
                   + " ;\n\t\tlv2:symbol \"in" + suffix + "\" ;\n\t\tlv2:name \"In" + side + "\" ;\n\t\tpg:group <"
                   + uri + "#in> ;\n\t\tlv2:designation " + designations[channel] + " ;\n");
    }
    // The number of an output also depends on the channel count, so the two variants must each
    // pass their own.
    for (uint32_t channel = 0; channel < variant.numChannels; ++channel)
    {
        const auto suffix = stereo ? juce::String (channel == 0 ? "_l" : "_r") : juce::String();
        const auto side = stereo ? juce::String (channel == 0 ? " L" : " R") : juce::String();
        ports.add ("\t\ta lv2:OutputPort , lv2:AudioPort ;\n\t\tlv2:index "
                   + juce::String (lv2ports::audioOut (channel, variant.numChannels)) + " ;\n\t\tlv2:symbol \"out"
                   + suffix + "\" ;\n\t\tlv2:name \"Out" + side + "\" ;\n\t\tpg:group <" + uri
                   + "#out> ;\n\t\tlv2:designation " + designations[channel] + " ;\n");
    }
    // The join puts "] , [" between ports, and the outer text opens the first bracket, closes the
    // last and ends the plug-in's statement with a full stop. Whatever belongs to the plug-in
    // itself has to be added before this line.
    text += "\tlv2:port [\n" + ports.joinIntoString ("\t] , [\n") + "\t] .\n\n";

    const auto group = stereo ? juce::String ("pg:StereoGroup") : juce::String ("pg:MonoGroup");
    text += "<" + uri + "#in>\n\ta " + group + " , pg:InputGroup ;\n\tlv2:symbol \"in\" ;\n\tlv2:name \"Input\" .\n\n";
    text += "<" + uri + "#out>\n\ta " + group
            + " , pg:OutputGroup ;\n\tlv2:symbol \"out\" ;\n\tlv2:name \"Output\" ;\n\t"
              "pg:source <"
            + uri + "#in> .\n\n";
    // These names must cover every group that controls() hands out: voice, deesser and pulse. The
    // de-esser is a subgroup of VOICE, as controls() puts only controls outside the PULSE bank
    // into it.
    text += "<" + uri + "#voice>\n\ta pg:Group ;\n\tlv2:symbol \"voice\" ;\n\tlv2:name \"VOICE\" .\n\n";
    text += "<" + uri
            + "#deesser>\n\ta pg:Group ;\n\tlv2:symbol \"deesser\" ;\n\tlv2:name \"De-Esser\" ;\n\t"
              "pg:subGroupOf <"
            + uri + "#voice> .\n\n";
    text += "<" + uri + "#pulse>\n\ta pg:Group ;\n\tlv2:symbol \"pulse\" ;\n\tlv2:name \"PULSE\" .\n";
    return text;
}

// One editor serves both plug-ins, so its description lists the meters of each: two variants with
// three meters give six notifications. Without these a host need not pass changes of the output
// ports to the editor. The statement is left open until the final full stop, which is why each
// notification starts with a semicolon.
juce::String describeUi (const std::vector<Variant>& variants)
{
    auto text = prefixes;
    text += "<" + juce::String (lv2ports::uiUri) + ">\n\ta ui:X11UI ;\n\tlv2:binary <" + uiBinary
            + "> ;\n"
              // The editor is a window of its own that speaks to the plug-in only through its ports.
              // It lives inside the host's window, and only the host's idle calls run its events.
              "\tlv2:requiredFeature ui:parent , ui:idleInterface ;\n"
              "\tlv2:optionalFeature ui:resize , ui:touch , opts:options , urid:map ;\n"
              "\topts:supportedOption ui:scaleFactor ;\n"
              "\tlv2:extensionData ui:idleInterface , ui:resize , opts:interface";
    for (const auto& variant : variants)
        for (const auto* symbol : { "gain_reduction", "input_level", "output_level" })
            text += " ;\n\tui:portNotification [ ui:plugin <" + variant.uri + "> ; lv2:symbol " + quoted (symbol)
                    + " ; ui:protocol ui:floatProtocol ]";
    return text + " .\n";
}

// Each variant gets a presets file of its own, because a preset applies to one plug-in URI. The
// preset URIs must be spelt exactly as in describeManifest, or a host would not find the values
// behind a listed preset.
juce::String describePresets (const Variant& variant, const std::vector<Control>& list,
                              const std::vector<Preset>& presets)
{
    auto text = prefixes;
    for (const auto& preset : presets)
    {
        text += "<" + variant.uri + ":" + preset.uriSuffix + ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" + variant.uri
                + "> ;\n\trdfs:label " + quoted (preset.name) + " ;\n\trdfs:comment " + quoted (preset.about)
                + " ;\n\tlv2:port ";
        juce::StringArray values;
        // Writes all controls, also those the preset leaves at their default, so that applying it
        // leaves nothing of the earlier settings behind. Bypass and mode are among them.
        for (size_t index = 0; index < list.size(); ++index)
            values.add ("[\n\t\tlv2:symbol " + quoted (list[index].symbol) + " ;\n\t\tpset:value "
                        + floatText (preset.values[index]) + "\n\t]");
        text += values.joinIntoString (" , ") + " .\n\n";
    }
    return text;
}

// The manifest is what a host reads first: it names the plug-ins, the editor and the presets, and
// points with rdfs:seeAlso to the file that describes each. A new preset or variant has to be
// listed here to be found.
juce::String describeManifest (const std::vector<Variant>& variants, const std::vector<Preset>& presets)
{
    auto text = prefixes;
    for (const auto& variant : variants)
        text += "<" + variant.uri + ">\n\ta lv2:Plugin ;\n\tlv2:binary <" + audioBinary + "> ;\n\trdfs:seeAlso <"
                + variant.descriptionFile + "> .\n\n";
    text += "<" + juce::String (lv2ports::uiUri) + ">\n\ta ui:X11UI ;\n\tlv2:binary <" + uiBinary
            + "> ;\n\trdfs:seeAlso <ui.ttl> .\n\n";
    for (const auto& variant : variants)
        for (const auto& preset : presets)
            text += "<" + variant.uri + ":" + preset.uriSuffix + ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" + variant.uri
                    + "> ;\n\trdfs:seeAlso <" + variant.presetsFile + "> .\n\n";
    return text.trimEnd() + "\n";
}

// A preset value on a port that only takes whole numbers must be one.
bool checkPresets (const std::vector<Control>& list, const std::vector<Preset>& presets)
{
    for (const auto& preset : presets)
    {
        // Default passes because readPresets gives it a text of its own; a factory preset needs an
        // about line in the file.
        if (preset.about.isEmpty())
        {
            std::cerr << "tesk-lv2-turtle: preset '" << preset.name << "' has no about line\n";
            return false;
        }
        // The exact comparison is sound because floats hold whole numbers of this size without
        // error. The values tested are the stored ones, so a shift made by storedValue shows up
        // here too.
        for (size_t index = 0; index < list.size(); ++index)
            if (isInteger (list[index]) && preset.values[index] != std::floor (preset.values[index]))
            {
                std::cerr << "tesk-lv2-turtle: preset '" << preset.name << "' sets " << list[index].symbol
                          << " between whole numbers\n";
                return false;
            }
    }
    return true;
}
} // namespace

// Everything is read and checked before the bundle is touched, so a bad table or preset file
// leaves the folder as it was. Returns 2 for wrong usage, 1 for any other failure and 0 when all
// files are written.
int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: tesk-lv2-turtle BUNDLE\n";
        return 2;
    }

    const auto list = controls();
    // The numbers of the other ports come from Ports.h and leave room for exactly numParameters
    // controls. With another count the ports would overlap or leave a gap.
    if (list.size() != lv2ports::numParameters)
    {
        std::cerr << "tesk-lv2-turtle: " << list.size() << " parameters, but Ports.h has " << lv2ports::numParameters
                  << "\n";
        return 1;
    }
    std::vector<Preset> presets;
    // readPresets has to run first: it fills the list that checkPresets goes through, and the
    // second call is skipped if the first fails.
    if (! readPresets (list, presets) || ! checkPresets (list, presets))
        return 1;

    const std::vector<Variant> variants {
        { lv2ports::stereoUri, "TESK Dynamics", 2, "tesk-dynamics.ttl", "presets.ttl" },
        { lv2ports::monoUri, "TESK Dynamics Mono", 1, "tesk-dynamics-mono.ttl", "presets-mono.ttl" }
    };

    // A relative path is taken from the working directory, and an absolute one is used as it is. A
    // folder that already exists is accepted.
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[1]));
    if (! bundle.createDirectory())
    {
        std::cerr << "tesk-lv2-turtle: cannot create " << bundle.getFullPathName() << "\n";
        return 1;
    }
    auto written = bundle.getChildFile ("manifest.ttl").replaceWithText (describeManifest (variants, presets))
                   && bundle.getChildFile ("ui.ttl").replaceWithText (describeUi (variants));
    // Once a write has failed the flag stays false and no further file is attempted; files written
    // before that stay in the folder.
    for (const auto& variant : variants)
        written =
            written && bundle.getChildFile (variant.descriptionFile).replaceWithText (describePlugin (variant, list))
            && bundle.getChildFile (variant.presetsFile).replaceWithText (describePresets (variant, list, presets));
    if (! written)
    {
        std::cerr << "tesk-lv2-turtle: cannot write into " << bundle.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
