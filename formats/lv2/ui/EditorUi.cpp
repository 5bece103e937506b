/*
 * Shows the plug-in's editor inside a window the host supplies and keeps it in step with the host
 * through port values. A value from the host goes through portEvent into a local processor's
 * parameters, which the editor displays; a change made in the editor comes back through the
 * parameter listener and is written to the matching port. Two flags mark changes that began with
 * the host, so that they are not echoed. The host has to call idle regularly, because window
 * events and framework messages are dispatched only there. When the probe is compiled in, a
 * further extension lets a caller read and operate the controls.
 */
#include "editor/PluginEditor.h"
#include "formats/lv2/Ports.h"
#include "formats/lv2/ui/WindowManagerAtoms.h"
#include "processor/host/ParameterTable.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <vector>

#if TESK_LV2_UI_PROBE
#include "formats/lv2/ui/Probe.h"

#include <cmath>
#include <limits>
#endif

namespace juce
{
// The framework's X11 event loop, one event at a time (juce_events, Linux).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// The parameter of every control port, by index: the order the Turtle gives them.
std::vector<juce::String> portParameterIds()
{
    using namespace ParameterTable;
    // A position in this list is a port index, so the order here must stay that of the control
    // ports: one bank's entries, the next bank's, then bypass and mode.
    std::vector<juce::String> ids;
    for (int bank = 0; bank < numBanks; ++bank)
        for (const auto& entry : bankEntries)
            if (entry.inBank (bank))
                ids.push_back (parameterId (bank, entry.baseId));
    ids.push_back (bypass.id);
    ids.push_back (mode.id);
    return ids;
}

// Null means the list is null, the feature is absent or its data is null, so callers need a single
// check for all three.
template <typename Data>
Data* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return static_cast<Data*> ((*feature)->data);
    return nullptr;
}

// The framework runs from before the window exists until after it has gone: a base that
// outlives the component's own destructor, which takes the window off the desktop. Its display
// has the atoms it reads before it first opens.
struct FrameworkRunning
{
    // Members are initialised in the order they are declared, so this one has to stay above the
    // framework. The comma expression gives the call a value to initialise with.
    bool atomsMade = (lv2ui::createWindowManagerAtoms(), true);
    juce::ScopedJuceInitialiser_GUI framework;
};

// The editor on the processor shell, which here is only the model of the parameters: the audio
// runs in the host's instance of the other binary, perhaps in another process, and the two
// meet only at the ports.
class EditorUi final : private FrameworkRunning,
                       private juce::Component,
                       private juce::ComponentListener,
                       private juce::AudioProcessorParameter::Listener
{
public:
    EditorUi (LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, LV2UI_Widget parent,
              const LV2_Feature* const* features)
        : write (writeIn), controller (controllerIn), map (featureData<LV2_URID_Map> (features, LV2_URID__map)),
          resizeFeature (featureData<LV2UI_Resize> (features, LV2_UI__resize)),
          touchFeature (featureData<LV2UI_Touch> (features, LV2_UI__touch))
    {
        // The model already exists here through its member initialiser. Each parameter is stored
        // at its port's index, which portEvent and portOf rely on.
        const auto ids = portParameterIds();
        for (const auto& id : ids)
        {
            auto* parameter = model->parameters.getParameter (id);
            jassert (parameter != nullptr);
            parameters.push_back (parameter);
            parameter->addListener (this);
        }

        editor.reset (dynamic_cast<TESKDynamicsAudioProcessorEditor*> (model->createEditor()));
        // When the host gives no usable scale this returns hostScale itself, still 1 from its
        // initialiser.
        hostScale = scaleOption (featureData<const LV2_Options_Option> (features, LV2_OPTIONS__options));

        addAndMakeVisible (*editor);
        setOpaque (true);
        // The scale has to be set before the size is measured, since the screen bounds include it.
        // This first size is then offered to the host by fitToEditor.
        editor->setScaleFactor (hostScale);
        setSize (editor->getScreenBounds().getWidth(), editor->getScreenBounds().getHeight());
        fitToEditor();
        // Creates the native window as a child of the host's; before this there is no handle for
        // widget to return.
        addToDesktop (0, parent);
        setVisible (true);
        // Registered last, so the sizing above does not come back through componentMovedOrResized.
        editor->addComponentListener (this);
    }

    ~EditorUi() override
    {
        // Callbacks are cut off before what they use goes away: first the editor's, then the
        // window, then the parameters'. The editor goes while the model it was created from still
        // lives, and the framework base is destroyed after all of them.
        editor->removeComponentListener (this);
        removeFromDesktop();
        for (auto* parameter : parameters)
            parameter->removeListener (this);
        editor.reset();
    }

    LV2UI_Widget widget() { return getWindowHandle(); }

    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        // Format 0 is LV2's plain float protocol, the only one handled here; the size check keeps
        // the read below within the buffer.
        if (format != 0 || size != sizeof (float) || buffer == nullptr)
            return;
        const auto value = *static_cast<const float*> (buffer);

        // Control ports start at 0, so the port number indexes the parameters directly. The
        // enabled and latency ports have no branch below, and their values are dropped.
        if (port < parameters.size())
        {
            // The host telling us a value is not a change to tell it back.
            const juce::ScopedValueSetter<bool> fromHost (settingFromHost, true);
            auto* parameter = parameters[port];
            // Listeners are called before this returns, so parameterValueChanged sees the flag
            // still set and writes nothing back, while the editor's own controls still follow. The
            // port carries the value in the parameter's units, and the parameter wants it as 0 to
            // 1.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        else if (port == lv2ports::gainReduction)
            model->gainReductionDb.store (value);
        else if (port == lv2ports::inputLevel)
            model->inputLevelDb.store (value);
        else if (port == lv2ports::outputLevel)
            model->outputLevelDb.store (value);
    }

    void idle()
    {
        // The framework expects its calls on the message thread, and a host may call idle from
        // another thread than the one that created the UI.
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        // With true the call returns false once nothing is pending, so the loop empties the queue
        // and hands control back to the host instead of waiting.
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    int hostResized (int width, int height)
    {
        // While this is set, a size change of the editor does not ask the host for yet another
        // size. Only the wrapper is resized here, and zero reports success.
        const juce::ScopedValueSetter<bool> fromHost (resizingFromHost, true);
        setSize (width, height);
        return 0;
    }

    uint32_t setOptions (const LV2_Options_Option* options)
    {
        // A list without a usable scale gives back the current one, so it counts as no change.
        if (const auto scale = scaleOption (options); scale != hostScale)
        {
            hostScale = scale;
            // A new transform alone does not resize the editor, so nothing else asks the host.
            editor->setScaleFactor (hostScale);
            fitToEditor();
        }
        return LV2_OPTIONS_SUCCESS;
    }

    // The scale is the only option this side knows; any other key is the host's to keep.
    uint32_t getOptions (LV2_Options_Option* options)
    {
        // Without a map the key is 0, which no entry in the loop can have, so each takes the
        // unknown-key branch and the map is not touched below.
        const auto scaleKey = map != nullptr ? map->map (map->handle, LV2_UI__scaleFactor) : 0;
        uint32_t status = LV2_OPTIONS_SUCCESS;
        for (auto* option = options; option->key != 0; ++option)
        {
            if (option->key != scaleKey)
            {
                // Errors are collected as flags, so an unknown key does not keep later entries
                // from being answered.
                status |= LV2_OPTIONS_ERR_BAD_KEY;
                continue;
            }
            option->size = sizeof (float);
            option->type = map->map (map->handle, LV2_ATOM__Float);
            // Points into this object: the host reads the current scale through it, and only for
            // as long as the UI exists.
            option->value = &hostScale;
        }
        return status;
    }

    TESKDynamicsAudioProcessorEditor& getEditor() { return *editor; }
    TESKDynamicsAudioProcessor& getModel() { return *model; }

private:
    // The first entry with the right key, type and size wins; one with the key but another type or
    // a null value is passed over. URIDs are looked up at each call.
    float scaleOption (const LV2_Options_Option* options) const
    {
        if (map == nullptr || options == nullptr)
            return hostScale;
        const auto scaleKey = map->map (map->handle, LV2_UI__scaleFactor);
        const auto floatType = map->map (map->handle, LV2_ATOM__Float);
        for (auto* option = options; option->key != 0; ++option)
            if (option->key == scaleKey && option->type == floatType && option->size == sizeof (float)
                && option->value != nullptr)
                return *static_cast<const float*> (option->value);
        return hostScale;
    }

    // The index is the processor's own parameter index, not a port, so portOf has to translate it.
    // The value leaves in the parameter's units, as portEvent receives it.
    void parameterValueChanged (int index, float normalised) override
    {
        if (settingFromHost)
            return;
        if (const auto port = portOf (index); port < parameters.size())
        {
            const auto value = parameters[port]->convertFrom0to1 (normalised);
            write (controller, port, sizeof (float), 0, &value);
        }
    }

    // Tells the host when the user takes hold of a control and lets go, so it can, for instance,
    // hold back automation meanwhile. Touch is an optional feature, and without it the gesture
    // goes unreported.
    void parameterGestureChanged (int index, bool starting) override
    {
        if (touchFeature == nullptr || touchFeature->touch == nullptr)
            return;
        if (const auto port = portOf (index); port < parameters.size())
            touchFeature->touch (touchFeature->handle, port, starting);
    }

    uint32_t portOf (int parameterIndex) const
    {
        for (uint32_t port = 0; port < parameters.size(); ++port)
            if (parameters[port]->getParameterIndex() == parameterIndex)
                return port;
        // One past the last control port stands for "not found"; both callers compare against the
        // size before using the result.
        return static_cast<uint32_t> (parameters.size());
    }

    // The host's window follows the editor's size on screen (the user's size times the host's
    // scale); a host that refuses keeps ours as it was, which the editor reads as refused.
    void fitToEditor()
    {
        // Measured in the wrapper's coordinates, so the editor's transform counts: 400 by 300
        // under a scale of 2 asks for 800 by 600.
        const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
        // Without the resize feature there is nobody to ask, and the wrapper simply takes the
        // size.
        if (resizeFeature != nullptr && resizeFeature->ui_resize != nullptr
            && resizeFeature->ui_resize (resizeFeature->handle, area.getWidth(), area.getHeight()) != 0)
            return;
        setSize (area.getWidth(), area.getHeight());
    }

    // Only the editor is listened to, so the component is always the editor. A mere move changes
    // nothing for the host.
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! resizingFromHost)
            fitToEditor();
    }

    // Covers the whole area, as the setOpaque call in the constructor promises.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    // Only this binary's own wrapper nudges the editor's size the way the LV2 host expects.
    std::unique_ptr<TESKDynamicsAudioProcessor> model = []
    {
        // The processor's base constructor picks this type up, so it has to be set before the
        // shell is made, and reset afterwards so that no later processor inherits it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        auto shell = std::make_unique<TESKDynamicsAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return shell;
    }();
    // Indexed by control port; the model owns the parameters.
    std::vector<juce::RangedAudioParameter*> parameters;
    // Declared after the model, so it is destroyed first even if the constructor throws.
    std::unique_ptr<TESKDynamicsAudioProcessorEditor> editor;

    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    // Null when the host offers no urid:map; the scale then stays at 1.
    const LV2_URID_Map* map;
    const LV2UI_Resize* resizeFeature;
    const LV2UI_Touch* touchFeature;
    float hostScale = 1.0f;
    bool settingFromHost = false;
    bool resizingFromHost = false;
};

#if TESK_LV2_UI_PROBE
} // namespace

// The editor's controls as tests/EditorProbe.h reaches them, for the probe extension.
struct EditorProbe
{
    TESKDynamicsAudioProcessorEditor& editor;

    // Only the bank on show has knobs, so an id of the other bank gives null. For mode it returns
    // the button that would switch away from the current bank.
    juce::Component* controlOf (const juce::String& id)
    {
        if (id == ParameterTable::bypass.id)
            return &editor.bypassSwitch;
        if (id == ParameterTable::mode.id)
            return editor.currentBank == ParameterTable::voiceBank ? &editor.pulseButton : &editor.voiceButton;
        const auto prefix = juce::String (ParameterTable::bankPrefixes[static_cast<size_t> (editor.currentBank)]);
        if (! id.startsWith (prefix))
            return nullptr;
        // The rest of the id after the bank's prefix names the knob; a place outside mainKnobs
        // gives null.
        const auto place = panel::mainIndexOf (id.substring (prefix.length()).toRawUTF8());
        return place < editor.mainKnobs.size() ? &editor.mainKnobs[place] : nullptr;
    }

    // Mode is answered first, from the bank itself: controlOf returns a button for it, whose
    // toggle state would otherwise be taken as the value. NaN says the id has no control now.
    float valueOf (const juce::String& id)
    {
        if (id == ParameterTable::mode.id)
            return static_cast<float> (editor.currentBank);
        if (auto* button = dynamic_cast<juce::Button*> (controlOf (id)))
            return button->getToggleState() ? 1.0f : 0.0f;
        if (auto* knob = dynamic_cast<juce::Slider*> (controlOf (id)))
            return static_cast<float> (knob->getValue());
        return std::numeric_limits<float>::quiet_NaN();
    }

    // A mode click is only posted, so the bank changes when idle next dispatches messages. The
    // other controls have changed and notified by the time this returns. Values above 0.5 mean on,
    // or the pulse button for mode.
    bool turn (const juce::String& id, float value)
    {
        if (id == ParameterTable::mode.id)
        {
            (value > 0.5f ? editor.pulseButton : editor.voiceButton).triggerClick();
            return true;
        }
        if (auto* button = dynamic_cast<juce::Button*> (controlOf (id)))
        {
            button->setToggleState (value > 0.5f, juce::sendNotificationSync);
            return true;
        }
        if (auto* knob = dynamic_cast<juce::Slider*> (controlOf (id)))
        {
            knob->setValue (static_cast<double> (value), juce::sendNotificationSync);
            return true;
        }
        return false;
    }

    // Runs the knob's own mouse handlers, so the change goes through the same gesture as a user's
    // drag. Only sliders can be dragged; other controls return false.
    bool drag (const juce::String& id, int pixels)
    {
        auto* knob = dynamic_cast<juce::Slider*> (controlOf (id));
        if (knob == nullptr)
            return false;
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto centre = knob->getLocalBounds().getCentre().toFloat();
        const auto start = juce::Time::getCurrentTime();
        const auto event = [&] (juce::Point<float> at, bool dragged)
        {
            return juce::MouseEvent (source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     knob, knob, start, centre, start, 1, dragged);
        };
        // Screen y grows downwards, so 40 pixels ends 40 above the centre and a negative count
        // goes below it.
        const auto end = centre.translated (0.0f, -static_cast<float> (pixels));
        knob->mouseDown (event (centre, false));
        knob->mouseDrag (event (end, true));
        // The release is needed to end the gesture that mouseDown began.
        knob->mouseUp (event (end, true));
        return true;
    }

    // Reads back what portEvent stored in the model; a port that is no meter gives NaN.
    float meter (uint32_t port)
    {
        auto& model = editor.processorRef;
        return port == lv2ports::gainReduction ? model.gainReductionDb.load()
               : port == lv2ports::inputLevel  ? model.inputLevelDb.load()
               : port == lv2ports::outputLevel ? model.outputLevelDb.load()
                                               : std::numeric_limits<float>::quiet_NaN();
    }
};

namespace
{
EditorProbe probeOf (void* ui)
{
    return { static_cast<EditorUi*> (ui)->getEditor() };
}

// Returns a reference, so both the list and the fallback are static; the list is built once, at
// the first call.
const juce::String& idOfPort (uint32_t port)
{
    static const auto ids = portParameterIds();
    static const juce::String none;
    return port < ids.size() ? ids[port] : none;
}

const lv2ui::Probe probe {
    [] (void* ui, uint32_t port) { return probeOf (ui).valueOf (idOfPort (port)); },
    [] (void* ui, uint32_t port, float value) { return probeOf (ui).turn (idOfPort (port), value); },
    [] (void* ui, uint32_t port, int pixels) { return probeOf (ui).drag (idOfPort (port), pixels); },
    [] (void* ui, uint32_t port) { return probeOf (ui).meter (port); },
    [] (void* ui, int* width, int* height)
    {
        const auto bounds = probeOf (ui).editor.getScreenBounds();
        *width = bounds.getWidth();
        *height = bounds.getHeight();
    },
    [] (void* ui, int percent) { probeOf (ui).editor.chooseUserPercent (percent); },
};
#endif

// Returning zero tells the host the UI is still open and wants further calls.
const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle ui)
                                           {
                                               static_cast<EditorUi*> (ui)->idle();
                                               return 0;
                                           } };

// The handle is null because in this direction the host passes the UI's own handle as the first
// argument.
const LV2UI_Resize resizeInterface { nullptr, [] (LV2UI_Feature_Handle ui, int width, int height)
                                     { return static_cast<EditorUi*> (ui)->hostResized (width, height); } };

const LV2_Options_Interface optionsInterface {
    [] (LV2_Handle ui, LV2_Options_Option* options) { return static_cast<EditorUi*> (ui)->getOptions (options); },
    [] (LV2_Handle ui, const LV2_Options_Option* options) { return static_cast<EditorUi*> (ui)->setOptions (options); },
};

const LV2UI_Descriptor descriptor {
    lv2ports::uiUri,
    [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
        LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
    {
        // The window can only be embedded, so a parent is required, and parameterValueChanged
        // calls write without checking it. Returning null reports that no UI was made.
        auto* parent = featureData<void> (features, LV2_UI__parent);
        if (parent == nullptr || write == nullptr)
            return nullptr;
        // From here the host holds the object, until the cleanup function below deletes it. The
        // widget can be read at once, as the constructor has already created the window.
        auto* ui = new EditorUi (write, controller, parent, features);
        *widget = ui->widget();
        return ui;
    },
    [] (LV2UI_Handle ui) { delete static_cast<EditorUi*> (ui); },
    [] (LV2UI_Handle ui, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    { static_cast<EditorUi*> (ui)->portEvent (port, size, format, buffer); },
    [] (const char* uri) -> const void*
    {
        // The interfaces are constants of the binary, so these pointers do not depend on any one
        // UI instance; null tells the host an extension is not supported.
        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;
        if (std::strcmp (uri, LV2_UI__resize) == 0)
            return &resizeInterface;
        if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
            return &optionsInterface;
#if TESK_LV2_UI_PROBE
        if (std::strcmp (uri, lv2ui::probeUri) == 0)
            return &probe;
#endif
        return nullptr;
    },
};
} // namespace

// Hosts find this by its plain C name, so it must stay unmangled and exported. They count upwards
// from 0 until they get null, which index 1 returns.
extern "C" __attribute__ ((visibility ("default"))) const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
