/*
 * Drives the plug-in's editor as a user and a host would and checks the parameters, the controls
 * and the painted pixels. Clicks and knob moves go through the editor into the processor, while
 * host changes are written to the processor and, where the editor polls for them, followed by a
 * tick. Drawing is tested with flat coloured images or with the images dropped, so that one pixel
 * tells which picture, frame or meter position was painted. Editors are opened on the fixture's
 * processor and have to be gone before it.
 */
#include "EditorProbe.h"
#include "TestSignals.h"

#include "FontData.h"

#include <cmath>
#include <map>
#include <regex>

using testing_signals::click;
using testing_signals::setParameter;
namespace base = ParameterIds::base;

namespace
{
// Gives the value in the parameter's own units, such as dB, unlike allValues, which reads the 0 to
// 1 form. The identifier must exist, since the pointer is used unchecked.
float value (TESKDynamicsAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// Values come in the processor's parameter order, so two calls can be compared as whole lists.
std::vector<float> allValues (TESKDynamicsAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

// A filmstrip whose frame n is filled with red n and full alpha, and sockets in three flat colours.
juce::Image codedFilmstrip()
{
    juce::Image strip (juce::Image::ARGB, 12 * 16, 8 * 16, true);
    juce::Graphics g (strip);
    for (int n = 0; n < 96; ++n)
    {
        g.setColour (juce::Colour (static_cast<juce::uint8> (n), 200, 0));
        // Frames run left to right, 12 to a row: frame 13 sits in column 1 of row 1, at (16, 16).
        // Each is one flat colour, so scaling it to the knob's size keeps the number readable in
        // its middle.
        g.fillRect ((n % 12) * 16, (n / 12) * 16, 16, 16);
    }
    return strip;
}

// One colour throughout, so it looks the same at whatever size it is drawn.
juce::Image flat (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    image.clear (image.getBounds(), colour);
    return image;
}

// Every gesture and value change of every parameter of a processor, in the order they come.
class ParameterEvents : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterEvents (juce::AudioProcessor& p) : parameters (p.getParameters())
    {
        for (auto* parameter : parameters)
            parameter->addListener (this);
    }

    // The processor outlives this object and would otherwise go on calling a listener that is
    // gone.
    ~ParameterEvents() override
    {
        for (auto* parameter : parameters)
            parameter->removeListener (this);
    }

    // Per parameter identifier, its events as letters: b for a gesture's begin, v for a value
    // change, e for a gesture's end.
    std::map<juce::String, std::string> byParameter() const
    {
        // A map sorts by identifier, so expected lists have to be in alphabetical order.
        // Parameters without events do not appear at all.
        std::map<juce::String, std::string> result;
        // The index a listener receives is the parameter's place in the processor, which is also
        // its place in the array taken from getParameters().
        for (const auto& [index, event] : events)
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[index]))
                result[withId->paramID] += event;
        return result;
    }

    void clear() { events.clear(); }

private:
    void parameterValueChanged (int index, float) override { events.emplace_back (index, 'v'); }
    void parameterGestureChanged (int index, bool starting) override
    {
        events.emplace_back (index, starting ? 'b' : 'e');
    }

    juce::Array<juce::AudioProcessorParameter*> parameters;
    std::vector<std::pair<int, char>> events;
};

// Every test gets a fresh processor with default values. Editors are locals of the test body, so
// they are destroyed before the processor they refer to.
class Editor : public testing::Test
{
protected:
    // The caller owns the editor that createEditor makes. The result is null if it is not of the
    // expected type.
    std::unique_ptr<TESKDynamicsAudioProcessorEditor> open()
    {
        return std::unique_ptr<TESKDynamicsAudioProcessorEditor> (
            dynamic_cast<TESKDynamicsAudioProcessorEditor*> (processor.createEditor()));
    }

    TESKDynamicsAudioProcessor processor;
};
} // namespace

TEST_F (Editor, IsAFixedWindowOf840By560)
{
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (editor->getWidth(), 840);
    EXPECT_EQ (editor->getHeight(), 560);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (editor->resizableCorner, nullptr);
    EXPECT_EQ (EditorProbe (*editor).deessPageButton().getButtonText(), "DE-ESS");
    EXPECT_EQ (EditorProbe (*editor).deessPageButton().getName(), "DE-ESS SETTINGS");
}

TEST_F (Editor, MainKnobsAreMadeInIndexOrderWhereverTheySit)
{
    // The order of the children is the order of keyboard focus and of accessibility; the index
    // runs threshold to input while the bench row shows input first.
    auto editor = open();
    EditorProbe probe (*editor);
    const std::array order { base::threshold, base::ratio, base::attack, base::release, base::character,
                             base::transient, base::mix,   base::output, base::input };

    // Lies below every valid child index. It is also what a knob that is no child of the editor
    // would give, so that one fails the comparison as well.
    auto previous = -1;
    for (const auto* baseId : order)
    {
        const auto position = editor->getIndexOfChildComponent (&probe.mainKnob (baseId));
        EXPECT_GT (position, previous) << baseId;
        previous = position;
    }
    EXPECT_LT (probe.mainKnob (base::input).getX(), probe.mainKnob (base::threshold).getX());
}

TEST_F (Editor, OpensOnTheBankAndSwitchesThatTheParametersHold)
{
    // Set before the editor exists: the checks below run without a tick, so the constructor itself
    // has to read the bank and the switches.
    setParameter (processor, "mode", 1.0f);
    setParameter (processor, "voice_deess_delta", 1.0f);
    auto editor = open();
    EditorProbe probe (*editor);

    EXPECT_EQ (probe.currentBank(), 1);
    EXPECT_FLOAT_EQ (probe.mainKnob (base::threshold).getValue(), -14.0f); // pulse_threshold
    EXPECT_FLOAT_EQ (probe.mainKnob (base::ratio).getValue(), 6.0f);       // pulse_ratio
    EXPECT_FALSE (probe.resonanceKnob().isVisible());
    EXPECT_FALSE (probe.deessAmountKnob().isVisible());
    EXPECT_FALSE (probe.deessPageButton().isVisible());
    EXPECT_FALSE (probe.backButton().isVisible());
    EXPECT_TRUE (probe.pulseButton().getToggleState());
    EXPECT_FALSE (probe.voiceButton().getToggleState());
    // The switch follows its parameter even while the page it belongs to is hidden.
    EXPECT_TRUE (probe.deltaButton().getToggleState());

    setParameter (processor, "voice_deess_delta", 0.0f);
    setParameter (processor, "voice_deess_listen", 1.0f);
    setParameter (processor, "mode", 0.0f);
    // The first window stays open, so two editors share the processor here, and the new one starts
    // from the current values.
    auto second = open();
    EditorProbe reopened (*second);
    EXPECT_TRUE (reopened.listenButton().getToggleState());
    EXPECT_TRUE (reopened.resonanceKnob().isVisible());
    EXPECT_FLOAT_EQ (reopened.mainKnob (base::threshold).getValue(), -18.0f);
}

TEST_F (Editor, ClosingAndReopeningChangesNoParameter)
{
    setParameter (processor, "voice_deess_listen", 1.0f);
    setParameter (processor, "pulse_mix", 37.0f);
    const auto before = allValues (processor);
    {
        auto editor = open();
        EditorProbe probe (*editor);
        // Turning to another page and a timer tick are part of the claim: neither may write to a
        // parameter.
        click (probe.deessPageButton());
        probe.tick();
    }
    EXPECT_EQ (allValues (processor), before);
    auto editor = open();
    // Which page was open is not kept in the processor, so a new editor starts on the bank page.
    EXPECT_FALSE (EditorProbe (*editor).deessPageShown());
    EXPECT_EQ (allValues (processor), before);
}

TEST_F (Editor, BankButtonsAndHostAutomationReattachTheKnobs)
{
    setParameter (processor, "voice_resonance", 40.0f);
    auto editor = open();
    EditorProbe probe (*editor);
    probe.tick();
    EXPECT_EQ (probe.resonanceReadout().getText(), "40 %");

    click (probe.pulseButton());
    EXPECT_EQ (value (processor, "mode"), 1.0f);
    EXPECT_EQ (probe.currentBank(), 1);
    EXPECT_FLOAT_EQ (probe.mainKnob (base::release).getValue(), 110.0f); // pulse_release
    EXPECT_TRUE (probe.pulseButton().getToggleState());
    EXPECT_FALSE (probe.resonanceKnob().isVisible());

    // Moving a knob now writes the PULSE parameter.
    probe.mainKnob (base::threshold).setValue (-33.0, juce::sendNotificationSync);
    // The two checks belong together: the knob has to write to the new bank and also to have let
    // go of the old one.
    EXPECT_FLOAT_EQ (value (processor, "pulse_threshold"), -33.0f);
    EXPECT_FLOAT_EQ (value (processor, "voice_threshold"), -18.0f);
    // The hidden resonance read-out keeps the detached knob's value.
    probe.tick();
    EXPECT_EQ (probe.resonanceReadout().getText(), "40 %");

    // Host automation back to VOICE is followed within one tick.
    setParameter (processor, "mode", 0.0f);
    // Still the old bank: the editor finds a mode change by polling in its timer, not at the
    // moment the parameter changes.
    EXPECT_EQ (probe.currentBank(), 1);
    probe.tick();
    EXPECT_EQ (probe.currentBank(), 0);
    EXPECT_FLOAT_EQ (probe.mainKnob (base::threshold).getValue(), -18.0f);
    EXPECT_TRUE (probe.resonanceKnob().isVisible());
    EXPECT_TRUE (probe.voiceButton().getToggleState());
    EXPECT_FALSE (probe.pulseButton().getToggleState());

    // Pressing the selected bank again writes mode again and changes nothing.
    click (probe.voiceButton());
    EXPECT_EQ (value (processor, "mode"), 0.0f);
    EXPECT_EQ (probe.currentBank(), 0);
}

TEST_F (Editor, DeEssPageListenDeltaAndBack)
{
    auto editor = open();
    EditorProbe probe (*editor);

    click (probe.deessPageButton());
    EXPECT_TRUE (probe.deessPageShown());
    EXPECT_TRUE (probe.backButton().isVisible());
    EXPECT_TRUE (probe.listenButton().isVisible());
    EXPECT_FALSE (probe.mainKnob (base::threshold).isVisible());
    EXPECT_FALSE (probe.voiceButton().isVisible());
    EXPECT_FALSE (probe.deessPageButton().isVisible());

    click (probe.listenButton());
    EXPECT_EQ (value (processor, "voice_deess_listen"), 1.0f);

    // DELTA switches LISTEN off, in the parameters and on the panel at once.
    click (probe.deltaButton());
    EXPECT_EQ (value (processor, "voice_deess_listen"), 0.0f);
    EXPECT_EQ (value (processor, "voice_deess_delta"), 1.0f);
    EXPECT_FALSE (probe.listenButton().getToggleState());

    // Automation setting both shows DELTA on and LISTEN off within one tick.
    setParameter (processor, "voice_deess_listen", 1.0f);
    probe.tick();
    EXPECT_TRUE (probe.deltaButton().getToggleState());
    EXPECT_FALSE (probe.listenButton().getToggleState());

    // An outside mode change keeps the page open and re-attaches the hidden bank knobs.
    setParameter (processor, "mode", 1.0f);
    probe.tick();
    EXPECT_TRUE (probe.deessPageShown());
    EXPECT_EQ (probe.currentBank(), 1);
    EXPECT_TRUE (probe.deessKnob (0).isVisible());

    click (probe.backButton());
    EXPECT_EQ (value (processor, "voice_deess_listen"), 0.0f);
    EXPECT_EQ (value (processor, "voice_deess_delta"), 0.0f);
    EXPECT_FALSE (probe.deessPageShown());
    EXPECT_TRUE (probe.mainKnob (base::threshold).isVisible());
    // BACK returns to the bank chosen meanwhile, PULSE, where the resonance knob and the way to
    // the de-ess page stay hidden.
    EXPECT_FALSE (probe.resonanceKnob().isVisible());
    EXPECT_FALSE (probe.deessPageButton().isVisible());
    EXPECT_FALSE (probe.backButton().isVisible());
}

// However many knobs a page holds, each control sits on the panel clear of every other of its
// kind: a knob added to a row must not push the row off the plate or onto its neighbours.
TEST_F (Editor, EveryPageKeepsItsControlsOnThePanelAndApart)
{
    auto editor = open();
    EditorProbe probe (*editor);
    using Window = TESKDynamicsAudioProcessorEditor;

    const auto checkPage = [&] (const char* page)
    {
        std::map<juce::String, juce::Array<juce::Component*>> kinds;
        for (auto* child : editor->getChildren())
        {
            if (! child->isVisible())
                continue;
            // Sorts the visible children by type. Knobs are compared with knobs and captions with
            // captions, so a caption may overlap its knob without failing.
            if (dynamic_cast<juce::Slider*> (child) != nullptr)
                kinds["knob"].add (child);
            else if (dynamic_cast<Window::BurnedLabel*> (child) != nullptr)
                kinds["caption"].add (child);
            else if (dynamic_cast<Window::ValueWindow*> (child) != nullptr)
                kinds["read-out"].add (child);
        }
        // Keeps the loops below from passing on an empty page: looking up a missing kind makes an
        // empty list, whose size 0 fails here.
        EXPECT_GE (kinds["knob"].size(), 6) << page;

        for (const auto& [kind, components] : kinds)
            for (int i = 0; i < components.size(); ++i)
            {
                const auto bounds = components[i]->getBounds();
                EXPECT_TRUE (editor->getLocalBounds().contains (bounds)) << page << ' ' << kind << ' ' << i;
                // Needed beside the other two checks, because a control of no size overlaps
                // nothing and would pass as being apart.
                EXPECT_FALSE (bounds.isEmpty()) << page << ' ' << kind << ' ' << i;
                // Starting at i + 1 compares each pair once and no control with itself.
                for (int j = i + 1; j < components.size(); ++j)
                    EXPECT_FALSE (bounds.intersects (components[j]->getBounds()))
                        << page << ' ' << kind << ' ' << i << " and " << j;
            }
    };

    checkPage ("VOICE");
    click (probe.deessPageButton());
    checkPage ("de-ess page");
    // The bank buttons are hidden on the de-ess page, so the way to PULSE leads back over the main
    // page.
    click (probe.backButton());
    click (probe.pulseButton());
    checkPage ("PULSE");
}

TEST_F (Editor, EveryClickWritesEachParameterInAGestureOfItsOwn)
{
    auto editor = open();
    EditorProbe probe (*editor);
    // Created after the editor, so whatever opening the window does is not recorded.
    ParameterEvents events (processor);

    using Written = std::vector<juce::String>;
    struct Case
    {
        const char* what;
        juce::Button& button;
        // The identifiers expected, in alphabetical order to match the map's keys. Switching
        // LISTEN or DELTA on also writes the other one, even if it is off already, while switching
        // off writes just the one clicked. BACK writes both, whatever their state.
        Written written;
    };
    // In this order, each click starting where the one before left the panel.
    const Case clicks[] = {
        { "PULSE", probe.pulseButton(), { "mode" } },
        { "PULSE again", probe.pulseButton(), { "mode" } },
        { "VOICE", probe.voiceButton(), { "mode" } },
        { "DE-ESS", probe.deessPageButton(), {} },
        { "LISTEN on", probe.listenButton(), { "voice_deess_delta", "voice_deess_listen" } },
        { "DELTA on, LISTEN off", probe.deltaButton(), { "voice_deess_delta", "voice_deess_listen" } },
        { "LISTEN on, DELTA off", probe.listenButton(), { "voice_deess_delta", "voice_deess_listen" } },
        { "LISTEN off", probe.listenButton(), { "voice_deess_listen" } },
        { "DELTA on", probe.deltaButton(), { "voice_deess_delta", "voice_deess_listen" } },
        { "DELTA off", probe.deltaButton(), { "voice_deess_delta" } },
        { "BACK", probe.backButton(), { "voice_deess_delta", "voice_deess_listen" } },
        { "BYPASS", probe.bypassSwitch(), { "global_bypass" } },
    };

    // One begin, one or more values, one end. Two gestures for the same parameter, bvebve, would
    // not match, nor would a value outside a gesture.
    const std::regex oneGesture ("bv+e");
    for (const auto& c : clicks)
    {
        // Forgets the clicks before, so every case sees its own events alone.
        events.clear();
        click (c.button);
        const auto seen = events.byParameter();
        Written written;
        for (const auto& [id, letters] : seen)
        {
            written.push_back (id);
            EXPECT_TRUE (std::regex_match (letters, oneGesture)) << c.what << ": " << id << " gave " << letters;
        }
        EXPECT_EQ (written, c.written) << c.what;
    }
    EXPECT_EQ (value (processor, "voice_deess_listen"), 0.0f);
    EXPECT_EQ (value (processor, "voice_deess_delta"), 0.0f);
}

TEST_F (Editor, DeEssButtonIsLitWhileListenOrDeltaIsOn)
{
    // The DE-ESS button with its two images in flat colours: red when lit, blue when not.
    const auto lit = [] (EditorProbe& probe)
    {
        // The pictures belong to one editor's look, so they are replaced again for every editor
        // that is asked.
        auto& look = probe.look();
        look.deessDown = flat (juce::Colours::red);
        look.deessUp = flat (juce::Colours::blue);
        auto& button = probe.deessPageButton();
        EXPECT_TRUE (button.isVisible());
        const auto colour = pixel (button.createComponentSnapshot (button.getLocalBounds()), 64, 20);
        // Without this check a button that drew neither picture would simply count as not lit.
        EXPECT_TRUE (colour == juce::Colours::red || colour == juce::Colours::blue) << colour.toString();
        return colour == juce::Colours::red;
    };

    struct Opening
    {
        float listen, delta;
        bool lit;
    };
    for (const auto& c :
         { Opening { 0, 0, false }, Opening { 1, 0, true }, Opening { 0, 1, true }, Opening { 1, 1, true } })
    {
        // Set before opening, so this loop tests what the constructor shows, without a tick.
        setParameter (processor, "voice_deess_listen", c.listen);
        setParameter (processor, "voice_deess_delta", c.delta);
        auto editor = open();
        EditorProbe probe (*editor);
        EXPECT_EQ (lit (probe), c.lit) << "opened with LISTEN " << c.listen << " and DELTA " << c.delta;
    }

    setParameter (processor, "voice_deess_listen", 0.0f);
    setParameter (processor, "voice_deess_delta", 0.0f);
    auto editor = open();
    EditorProbe probe (*editor);

    struct HostChange
    {
        const char* id;
        float value;
        bool lit;
    };
    // Each change builds on the one before. With both on, taking LISTEN away leaves the button lit
    // because DELTA still holds it; it goes dark only when DELTA is off too. The last two changes
    // show that DELTA alone is enough.
    for (const auto& c : { HostChange { "voice_deess_listen", 1, true }, HostChange { "voice_deess_delta", 1, true },
                           HostChange { "voice_deess_listen", 0, true }, HostChange { "voice_deess_delta", 0, false },
                           HostChange { "voice_deess_delta", 1, true }, HostChange { "voice_deess_delta", 0, false } })
    {
        setParameter (processor, c.id, c.value);
        probe.tick();
        EXPECT_EQ (lit (probe), c.lit) << c.id << " set to " << c.value << " by the host";
    }

    // BACK switches both off, and the main page it returns to shows that at once.
    click (probe.deessPageButton());
    click (probe.deltaButton());
    click (probe.backButton());
    EXPECT_FALSE (lit (probe));
}

TEST_F (Editor, BypassSwitchFollowsAndWritesTheParameter)
{
    auto editor = open();
    EditorProbe probe (*editor);

    click (probe.bypassSwitch());
    EXPECT_EQ (value (processor, "global_bypass"), 1.0f);
    setParameter (processor, "global_bypass", 0.0f);
    // No tick comes between the host's change and this check, unlike with the bank: the switch has
    // to follow its parameter directly.
    EXPECT_FALSE (probe.bypassSwitch().getToggleState());
}

TEST_F (Editor, ReadoutsAtTheEdgesOfTheRanges)
{
    auto editor = open();
    EditorProbe probe (*editor);

    struct Case
    {
        juce::Slider& knob;
        juce::Label& readout;
        double value;
        const char* text;
    };
    // Percentages of the transient knob are (value + 100) / 2, with halves going to the even
    // number: -97 gives 1.5 and shows 2, -95 gives 2.5 and also shows 2, -99 gives 0.5 and shows
    // 0. The same holds in kHz, where 1.25 shows as 1.2 and 1.75 as 1.8. The unit changes at
    // exactly 1000 Hz.
    const Case cases[] = {
        { probe.mainKnob (base::transient), probe.mainReadout (base::transient), -99, "0 %" },
        { probe.mainKnob (base::transient), probe.mainReadout (base::transient), -97, "2 %" },
        { probe.mainKnob (base::transient), probe.mainReadout (base::transient), -95, "2 %" },
        { probe.mainKnob (base::transient), probe.mainReadout (base::transient), 0, "50 %" },
        { probe.deessKnob (1), probe.deessReadout (1), 990, "990 Hz" },
        { probe.deessKnob (1), probe.deessReadout (1), 1000, "1.0 kHz" },
        { probe.deessKnob (1), probe.deessReadout (1), 12000, "12.0 kHz" },
        { probe.deessKnob (1), probe.deessReadout (1), 1250, "1.2 kHz" },
        { probe.deessKnob (1), probe.deessReadout (1), 1750, "1.8 kHz" },
        { probe.mainKnob (base::ratio), probe.mainReadout (base::ratio), 20, "20.0:1" },
        { probe.mainKnob (base::threshold), probe.mainReadout (base::threshold), -60, "-60.0 dB" },
        { probe.mainKnob (base::release), probe.mainReadout (base::release), 2000, "2000 ms" },
        { probe.mainKnob (base::release), probe.mainReadout (base::release), 180, "180 ms" },
        { probe.deessKnob (4), probe.deessReadout (4), 250, "250.0 ms" },
        { probe.mainKnob (base::attack), probe.mainReadout (base::attack), 0.1, "0.1 ms" },
        { probe.mainKnob (base::input), probe.mainReadout (base::input), -24, "-24.0 dB" },
        { probe.mainKnob (base::mix), probe.mainReadout (base::mix), 100, "100 %" },
        { probe.deessKnob (5), probe.deessReadout (5), 18, "18.0 dB" },
        { probe.deessKnob (0), probe.deessReadout (0), 50, "50 %" },
    };

    for (const auto& c : cases)
    {
        // The synchronous notification updates the read-out before the call returns, so the text
        // can be read without a tick.
        c.knob.setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (c.readout.getText(), c.text) << c.value;
    }
}

TEST_F (Editor, KnobsShowTheFilmstripFrameOfTheirPositionInTheSocketOfTheirSize)
{
    auto editor = open();
    auto& look = EditorProbe (*editor).look();
    look.knobStrip = codedFilmstrip();
    look.socketBig = flat (juce::Colours::blue);
    look.socketDetail = flat (juce::Colours::green);
    look.socketSmall = flat (juce::Colours::white);
    juce::Slider slider;

    // The frame is the position times 95, rounded: 0.004 gives 0.38 and frame 0, 0.01 gives 0.95
    // and frame 1, 0.5 gives 47.5 and frame 48. Position 1 must land on the last frame, 95, and
    // not one past it.
    const std::pair<float, int> frames[] = { { 0.0f, 0 }, { 0.004f, 0 }, { 0.01f, 1 }, { 0.5f, 48 }, { 1.0f, 95 } };
    for (const auto& [position, frame] : frames)
    {
        juce::Image image (juce::Image::ARGB, 114, 114, true);
        juce::Graphics g (image);
        // Both angles are 0 in every call, so the frame can depend on the position alone.
        look.drawRotarySlider (g, 0, 0, 114, 114, position, 0.0f, 0.0f, slider);
        EXPECT_EQ (pixel (image, 57, 57).getRed(), frame) << position;
    }

    // Sizes 111 and 112 pin down where the detail socket gives way to the big one. The change from
    // the small socket lies somewhere between 94 and 100.
    const std::pair<int, juce::Colour> sockets[] = { { 94, juce::Colours::white },
                                                     { 100, juce::Colours::green },
                                                     { 111, juce::Colours::green },
                                                     { 112, juce::Colours::blue },
                                                     { 114, juce::Colours::blue } };
    for (const auto& [size, colour] : sockets)
    {
        juce::Image image (juce::Image::ARGB, 120, 120, true);
        juce::Graphics g (image);
        look.drawRotarySlider (g, 0, 0, size, size, 0.5f, 0.0f, 0.0f, slider);
        EXPECT_EQ (pixel (image, 5, size / 2), colour) << size;       // the socket's rim, outside the knob
        EXPECT_EQ (pixel (image, 16, size / 2).getRed(), 48) << size; // the knob starts 15 pixels in
    }
}

TEST_F (Editor, NeedleBarsAndLampFollowTheMeterValues)
{
    auto editor = open();
    EditorProbe probe (*editor);
    probe.dropImages(); // also shows that painting survives images that failed to decode

    const auto needleAt = [&] (float reductionDb, juce::Point<float> tip)
    {
        // The editor reads the meter values from the processor while painting, so storing one and
        // rendering is enough and no tick is needed.
        processor.gainReductionDb.store (reductionDb);
        const auto image = probe.render();
        // A point on the needle a few pixels in from its tip carries the needle's colour.
        const auto onNeedle = tip + (panel::needlePivot - tip) * (4.0f / panel::needleLength);
        // The line is 1.7 pixels wide and antialiased, so one of the nearest pixels is mostly inked.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const auto colour =
                    pixel (image, juce::roundToInt (onNeedle.x) + dx, juce::roundToInt (onNeedle.y) + dy);
                // Looks for a mostly opaque, clearly reddish pixel. With the images dropped,
                // nothing else is expected to give that colour here.
                if (colour.getAlpha() > 180 && colour.getRed() > colour.getGreen() + 40)
                    return true;
            }
        return false;
    };
    // The three tips fit a pivot at (420, 263), a needle of 72 pixels and a swing of 60 degrees to
    // each side: 72 * sin 60 is 62.35, and 263 - 72 * cos 60 is 227. Readings of 0, 10 and 20 dB
    // stand left, upright and right, and values beyond either end stay at that end.
    EXPECT_TRUE (needleAt (0.0f, { 357.65f, 227.0f }));
    EXPECT_TRUE (needleAt (10.0f, { 420.0f, 191.0f }));
    EXPECT_TRUE (needleAt (20.0f, { 482.35f, 227.0f }));
    EXPECT_TRUE (needleAt (35.0f, { 482.35f, 227.0f }));
    EXPECT_TRUE (needleAt (-3.0f, { 357.65f, 227.0f }));
    // The counter-check: a needle standing upright must not be found at the left, or the matches
    // above would prove nothing.
    EXPECT_FALSE (needleAt (10.0f, { 357.65f, 227.0f }));

    setParameter (processor, "global_bypass", 1.0f);
    // Bypassed, the needle rests at zero even though the processor still holds a reduction of 12
    // dB.
    EXPECT_TRUE (needleAt (12.0f, { 357.65f, 227.0f }));
    setParameter (processor, "global_bypass", 0.0f);

    // Bars: 116 pixels for 60 dB, growing up from y = 271.
    const auto barTop = [&] (float levelDb)
    {
        processor.inputLevelDb.store (levelDb);
        const auto image = probe.render();
        // Searches one column through the bar from the top down, so the first bright pixel is the
        // bar's top. The result 272, just below the base, means that no bar was drawn.
        for (int y = 150; y < 272; ++y)
            if (pixel (image, 310, y).getBrightness() > 0.5f)
                return y;
        return 272;
    };
    EXPECT_EQ (barTop (-60.0f), 272);
    EXPECT_EQ (barTop (-80.0f), 272);
    // -30 dB is 30 dB above the floor of -60, and 30 * 116 / 60 = 58 pixels.
    EXPECT_NEAR (barTop (-30.0f), 271 - 58, 1);
    EXPECT_NEAR (barTop (0.0f), 155, 1);

    const auto lampLit = [&] (float in, float out)
    {
        processor.inputLevelDb.store (in);
        processor.outputLevelDb.store (out);
        return pixel (probe.render(), 702, 502).getBrightness() > 0.5f;
    };
    // The lamp needs output and input less than 2 dB apart: 1.9 lights it and 2.0 does not. It
    // also needs a signal, since equal levels at -55 dB leave it dark.
    EXPECT_TRUE (lampLit (-30.0f, -31.9f));
    EXPECT_FALSE (lampLit (-30.0f, -32.0f));
    EXPECT_FALSE (lampLit (-55.0f, -55.0f));
    EXPECT_FALSE (lampLit (-100.0f, -100.0f));

    // The de-esser page draws no meter block, but the lamp still follows the levels.
    click (probe.deessPageButton());
    // Loud enough that on the main page the bar would reach up to about y = 174, well past the
    // point at y = 240 read below. An alpha of 0 there shows that no bar was painted, and the
    // second point does the same for the upright needle.
    processor.inputLevelDb.store (-10.0f);
    const auto page = probe.render();
    EXPECT_EQ (pixel (page, 310, 240).getAlpha(), 0);
    EXPECT_EQ (pixel (page, 420, 191).getAlpha(), 0);
    EXPECT_TRUE (lampLit (-30.0f, -30.5f));
}

TEST_F (Editor, EachWindowKeepsItsEmbeddedFontsWhenAnotherOneCloses)
{
    // The title engraved as the header draws it, in a given font, over nothing.
    const auto title = [] (const juce::Font& font)
    {
        juce::Image image (juce::Image::ARGB, 840, 560, true);
        juce::Graphics g (image);
        g.setFont (font);
        g.setColour (juce::Colour (0x8cffe4b8));
        // Drawn twice: a light copy one pixel lower, then the dark letters over it. The
        // comparisons allow no difference, so colours, places and order all have to match the
        // header's own drawing.
        g.drawFittedText ("T E S K", { 330, 41, 180, 43 }, juce::Justification::centred, 1, 0.0f);
        g.setColour (juce::Colour (0xff4a2410));
        g.drawFittedText ("T E S K", { 330, 40, 180, 43 }, juce::Justification::centred, 1, 0.0f);
        return image;
    };
    const auto typeface = [] (const char* data, int size)
    { return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size)); };
    // Made straight from the embedded font data, without a lookup by name, so these references do
    // not depend on the look being tested.
    const auto serif =
        title (juce::Font (typeface (FontData::LiberationSerifRegular_ttf, FontData::LiberationSerifRegular_ttfSize))
                   .withHeight (37.0f));
    const auto sans =
        title (juce::Font (typeface (FontData::LiberationSansRegular_ttf, FontData::LiberationSansRegular_ttfSize))
                   .withHeight (37.0f));

    // Pixels that differ between two renders, in the whole window or in the title's place.
    const juce::Rectangle<int> titleArea { 330, 40, 180, 44 };
    const auto differences = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y);
        return count;
    };
    // These two counts show that the test can fail at all: the title must leave enough ink, and
    // the serif and sans versions must differ clearly. Otherwise finding no difference later would
    // say nothing.
    int inked = 0;
    for (int y = titleArea.getY(); y < titleArea.getBottom(); ++y)
        for (int x = titleArea.getX(); x < titleArea.getRight(); ++x)
            inked += serif.getPixelAt (x, y).getAlpha() > 0;
    ASSERT_GT (inked, 500);
    ASSERT_GT (differences (serif, sans, titleArea), 500);

    {
        auto editor = open();
        auto& look = EditorProbe (*editor).look();
        // The look answers by name and style: a request for Times New Roman gets the embedded
        // serif, and a bold font with no name given gets the embedded bold sans.
        EXPECT_EQ (look.getTypefaceForFont (juce::Font ("Times New Roman", 37.0f, juce::Font::plain))->getName(),
                   "Liberation Serif");
        const auto bold = look.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold));
        EXPECT_EQ (bold->getName(), "Liberation Sans");
        EXPECT_EQ (bold->getStyle(), "Bold");
    }

    // The default look is shared by the whole process, including other plug-ins in the same host.
    // Its address is compared to show that opening and closing editors does not replace it.
    const auto* const processWideLook = &juce::LookAndFeel::getDefaultLookAndFeel();
    for (const auto laterClosesFirst : { true, false })
    {
        SCOPED_TRACE (laterClosesFirst ? "the later window closes first" : "the earlier window closes first");
        // A second processor, as when a host loads the plug-in twice into one process. It is
        // declared before the windows, so it outlives the editor made from it.
        TESKDynamicsAudioProcessor otherInstance;
        std::array<std::unique_ptr<TESKDynamicsAudioProcessorEditor>, 2> windows;
        // Rendered without the panel images, so the letters are all that is drawn in the title's place.
        const auto render = [&] (size_t i)
        {
            EditorProbe probe (*windows[i]);
            probe.dropImages();
            return probe.render();
        };

        windows[0] = open();
        // The picture with a single window open is the measure for all that follows.
        const auto alone = render (0);
        EXPECT_EQ (differences (alone, serif, titleArea), 0);

        // Hosts create editors and may delete them again before they ever paint.
        windows[1].reset (dynamic_cast<TESKDynamicsAudioProcessorEditor*> (otherInstance.createEditor()));
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), processWideLook);
        const juce::Font serifByName ("Times New Roman", 37.0f, juce::Font::plain);
        // Compares the typeface objects and not just their names: both windows have to hand out
        // the very same one.
        EXPECT_EQ (EditorProbe (*windows[0]).look().getTypefaceForFont (serifByName),
                   EditorProbe (*windows[1]).look().getTypefaceForFont (serifByName));

        // The index of the window that stays open; 1 - remaining is the one to close, so both
        // closing orders run through the same lines.
        const auto remaining = laterClosesFirst ? size_t { 0 } : size_t { 1 };
        windows[1 - remaining].reset();
        // Whatever else in the process empties the typeface cache must change nothing either.
        for (const auto cacheEmptied : { false, true })
        {
            // The second round renders again with the cache emptied, so fonts have to be found
            // anew while the other window is already gone.
            if (cacheEmptied)
                juce::Typeface::clearTypefaceCache();
            const auto image = render (remaining);
            EXPECT_EQ (differences (image, serif, titleArea), 0) << cacheEmptied;
            // The title is compared with the reference font, and here the whole window with its
            // earlier picture, which also covers the captions in the other typefaces.
            EXPECT_EQ (differences (image, alone, alone.getBounds()), 0) << cacheEmptied;
        }

        windows[remaining].reset();
        // Checked once more with both windows closed, because the last one to go must leave the
        // shared look alone too.
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), processWideLook);
    }
}

TEST_F (Editor, WritesSnapshotsOfBothPagesAndBanks)
{
    // Has to come before processBlock, with a block size that covers the 512 samples used below.
    processor.prepareToPlay (48000.0, 512);
    auto editor = open();
    EditorProbe probe (*editor);
    juce::AudioBuffer<float> speech = testing_signals::speech();
    // With no speech signal the snapshots are still written, showing the meters at rest.
    if (speech.getNumSamples() > 0)
    {
        juce::AudioBuffer<float> stereo (2, 512);
        juce::MidiBuffer midi;
        // Takes whole blocks only: 58 of them fit into 30000 samples, ending at 29696. The signal
        // has to be at least that long.
        for (int start = 0; start + 512 <= 30000; start += 512)
        {
            // The processor works in place and overwrites the buffer, so both channels are filled
            // afresh from the speech's first channel for every block.
            for (int c = 0; c < 2; ++c)
                stereo.copyFrom (c, 0, speech, 0, start, 512);
            processor.processBlock (stereo, midi);
        }
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
    folder.createDirectory();
    const auto write = [&] (const char* name)
    {
        // Brings the read-outs and the bank up to date before the picture is taken.
        probe.tick();
        const auto image = probe.render();
        EXPECT_EQ (image.getWidth(), 840);
        EXPECT_EQ (image.getHeight(), 560);
        juce::PNGImageFormat png;
        auto file = folder.getChildFile (name);
        // A juce::FileOutputStream appends to an existing file, so without this the new picture
        // would land behind the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        // Leaves just this lambda on failure, so the remaining snapshots are still attempted.
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (png.writeImageToStream (image, out));
    };

    write ("main-voice.png");
    click (probe.pulseButton());
    write ("main-pulse.png");
    // Back to VOICE first, because the DE-ESS button is hidden while PULSE is shown.
    click (probe.voiceButton());
    click (probe.deessPageButton());
    write ("deess-page.png");
}
