// The editor binary as an LV2 host loads it: dlopen, lv2ui_descriptor, a parent X window on the
// display the test runs on, and nothing of the plug-in but its ports. The binary under test is
// the probe build, which also shows what its controls and meters display.
#include "formats/lv2/Ports.h"
#include "formats/lv2/ui/Probe.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h> // after gtest: it defines None
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// Set once by main before the tests run and read by each SetUp, which loads the library anew for
// every test.
const char* binaryPath = nullptr;
// A global, because an Xlib error handler is a plain function pointer and can capture nothing.
// SetUp sets it to zero and TearDown expects it still to be zero.
int xErrors = 0;

// Port indices of a few controls, as the Turtle numbers them (0 is voice_input).
constexpr uint32_t voiceThreshold = 1;
constexpr uint32_t globalBypass = 28;
constexpr uint32_t mode = 29;

// What the host's callbacks share with the tests. Its address travels through the C interface as
// the controller and as the handle of the map, resize and touch features, so each callback casts
// it back and records the call here in the order it came.
struct FakeHost
{
    std::vector<std::pair<uint32_t, float>> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    // Slot 0 is filled from the start, because LV2 reserves id 0 for "no id"; the first URI mapped
    // therefore gets 1.
    std::vector<std::string> uris { "" };
    std::vector<std::pair<int, int>> resizes;
    // Returned as it stands by the resize callback: 0 agrees, any other value refuses and leaves
    // the parent window alone.
    int refuseResize = 0;
    Display* display = nullptr;
    Window parent = 0;

    // An id is the URI's index in uris, so asking again for the same URI gives the same number. In
    // instantiate the scale factor is mapped first and gets 1, then the float type gets 2, and
    // later calls in that test find them again.
    LV2_URID map (const char* uri)
    {
        for (size_t i = 1; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID> (i);
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size() - 1);
    }
};

// Googletest builds a new fixture for each test, so the recorded calls, the options and the window
// never carry over. A test usually calls instantiate, acts through sendPort or the probe, pumps
// the idle interface and then reads the probe or host.
class UiHost : public ::testing::Test
{
protected:
    // A failed ASSERT here leaves at once and the test body is skipped, but TearDown still runs.
    // That is why TearDown checks each handle before it releases it.
    void SetUp() override
    {
        // Each editor starts from no window size kept, whatever an earlier test chose.
        char folder[] = "/tmp/tesk-lv2ui-XXXXXX";
        // mkdtemp writes the name it chose over the X characters, so folder has to be a writable
        // array and not a pointer to a literal.
        ASSERT_NE (mkdtemp (folder), nullptr);
        configFolder = folder;
        // Done before the library is loaded and an editor is made, so both see this test's folder.
        setenv ("XDG_CONFIG_HOME", folder, 1);

        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display";
        // No window manager and no toolkit has made any atoms on this display: the editor must
        // not count on them.
        xErrors = 0;
        // The handler counts for the whole process, not for one display. Xlib's own would end the
        // process at the first error; this one prints it, counts it and lets the test go on to
        // TearDown.
        XSetErrorHandler (
            [] (Display*, XErrorEvent* error)
            {
                fprintf (stderr, "X error %d, request %d.%d\n", error->error_code, error->request_code,
                         error->minor_code);
                ++xErrors;
                return 0;
            });
        // The starting size differs from every editor size expected below, so a parent found at
        // 840 by 560 must have been resized through the resize feature.
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 300, 200, 0, 0, 0);
        XMapWindow (display, parent);
        // Waits until the server has made the window. Another connection may otherwise name it
        // before it exists.
        XSync (display, False);
        host.display = display;
        host.parent = parent;

        // RTLD_NOW resolves all functions at loading, so a missing symbol fails here with a
        // message and not in the middle of a test. RTLD_LOCAL keeps the library's symbols from
        // serving other libraries.
        library = dlopen (binaryPath, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (library, nullptr) << dlerror();
        auto* entry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)> (dlsym (library, "lv2ui_descriptor"));
        ASSERT_NE (entry, nullptr);
        descriptor = entry (0);
        ASSERT_NE (descriptor, nullptr);
        // A host counts up through the indices until it gets null, so this states that the binary
        // holds exactly one UI.
        EXPECT_EQ (entry (1), nullptr);
        EXPECT_STREQ (descriptor->URI, lv2ports::uiUri);
        // Asked of the descriptor and not of an instance, so the probe and the idle interface must
        // be there before any editor is open.
        probe = static_cast<const lv2ui::Probe*> (descriptor->extension_data (lv2ui::probeUri));
        ASSERT_NE (probe, nullptr);
        idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        ASSERT_NE (idle, nullptr);
    }

    // The order matters: the editor closes while its code is still loaded and its parent window
    // still exists, then the library goes, and the window and its display come last.
    void TearDown() override
    {
        if (ui != nullptr)
            descriptor->cleanup (ui);
        // Checked after cleanup, so errors seen while the editor closes count too.
        EXPECT_EQ (xErrors, 0) << "X errors";
        if (library != nullptr)
            dlclose (library);
        if (! configFolder.empty())
            std::filesystem::remove_all (configFolder);
        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
    }

    // Opens the editor that pump, sendPort and TearDown work on. It overwrites ui, so a test that
    // already has an editor open must first keep or clean up the old handle.
    void instantiate (float scale)
    {
        // The option holds a pointer to the scale, not the number, so the value is kept in a
        // member that lives as long as the fixture and not in the parameter.
        scaleValue = scale;
        options[0] = { LV2_OPTIONS_INSTANCE,       0,          host.map (LV2_UI__scaleFactor), sizeof (float),
                       host.map (LV2_ATOM__Float), &scaleValue };
        // An entry with key 0 and no value ends the option list.
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        ui = instantiateWithout (nullptr);
        ASSERT_NE (ui, nullptr);
        pump();
    }

    // Every feature this host offers but one (none for nullptr).
    LV2UI_Handle instantiateWithout (const char* omitted)
    {
        // The parent feature carries the window id itself in place of a pointer. The idle feature
        // has no data; its presence alone says that the host will call idle.
        const LV2_Feature offered[] { { LV2_UI__parent, reinterpret_cast<void*> (parent) },
                                      { LV2_URID__map, &urid },
                                      { LV2_UI__resize, &resize },
                                      { LV2_UI__touch, &touch },
                                      { LV2_OPTIONS__options, options },
                                      { LV2_UI__idleInterface, nullptr } };
        std::vector<const LV2_Feature*> features;
        for (const auto& feature : offered)
            if (omitted == nullptr || std::string (feature.URI) != omitted)
                features.push_back (&feature);
        // LV2 feature lists end with a null pointer; they carry no count.
        features.push_back (nullptr);
        LV2UI_Widget widget = nullptr;
        auto* handle = descriptor->instantiate (descriptor, lv2ports::stereoUri, "", &UiHost::writePort, &host, &widget,
                                                features.data());
        // Success gives both a handle and a widget, failure gives neither. The check also covers
        // the refusals that leaving out a feature provokes.
        EXPECT_EQ (handle != nullptr, widget != nullptr);
        return handle;
    }

    // As a host calls idle at its frame rate, for long enough that the editor's timer runs.
    void pump()
    {
        // 15 rounds of 20 ms give the editor at least 300 ms, at no more than 50 calls a second.
        for (int i = 0; i < 15; ++i)
        {
            idle->idle (ui);
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }

    // Protocol 0 means a plain float control value, the same form writePort expects in the other
    // direction.
    void sendPort (uint32_t port, float value) { descriptor->port_event (ui, port, sizeof (float), 0, &value); }

    // Static, because LV2 takes a C function pointer; the controller brings the FakeHost back.
    // Size and protocol are checked before the buffer is read as a float.
    static void writePort (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                           const void* buffer)
    {
        ASSERT_EQ (size, sizeof (float));
        ASSERT_EQ (protocol, 0u);
        static_cast<FakeHost*> (controller)->writes.emplace_back (port, *static_cast<const float*> (buffer));
    }

    FakeHost host;
    LV2_URID_Map urid { &host,
                        [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<FakeHost*> (h)->map (uri); } };
    // The request is recorded before the answer is chosen, so refused sizes appear in resizes as
    // well.
    LV2UI_Resize resize { &host, [] (LV2UI_Feature_Handle h, int width, int height)
                          {
                              auto& fake = *static_cast<FakeHost*> (h);
                              fake.resizes.emplace_back (width, height);
                              // A host that agrees gives its window the size asked for.
                              if (fake.refuseResize == 0)
                              {
                                  XResizeWindow (fake.display, fake.parent, static_cast<unsigned> (width),
                                                 static_cast<unsigned> (height));
                                  // The new size has to have reached the server before the editor,
                                  // on returning, looks at its parent.
                                  XSync (fake.display, False);
                              }
                              return fake.refuseResize;
                          } };
    LV2UI_Touch touch { &host, [] (LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
                        { static_cast<FakeHost*> (h)->touches.emplace_back (port, grabbed); } };
    float scaleValue = 1.0f;
    // Zeroed until instantiate fills it. A zero entry already ends the list, so a test that calls
    // only instantiateWithout offers an option list with nothing in it.
    LV2_Options_Option options[2] {};

    Display* display = nullptr;
    Window parent = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const lv2ui::Probe* probe = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Handle ui = nullptr;
    // Stays empty until the folder exists, so TearDown never removes a path that SetUp did not
    // make.
    std::string configFolder;
};

// Each port gets two different values in turn, so a control that stays at one value cannot pass.
// An echo of a received value would reach writePort and be found at the end.
TEST_F (UiHost, PortEventsMoveTheControlsWithoutWritingBack)
{
    instantiate (1.0f);
    struct Case
    {
        uint32_t port;
        float value;
    };
    for (const auto& c : { Case { voiceThreshold, -31.5f }, Case { voiceThreshold, -3.0f }, Case { globalBypass, 1.0f },
                           Case { globalBypass, 0.0f }, Case { mode, 1.0f }, Case { mode, 0.0f } })
    {
        sendPort (c.port, c.value);
        pump();
        EXPECT_NEAR (probe->controlValue (ui, c.port), c.value, 1.0e-4f) << "port " << c.port;
    }
    // The message is built only when the check fails, so writes[0] is read only when there is an
    // element.
    EXPECT_TRUE (host.writes.empty()) << host.writes.size() << " writes, first to port " << host.writes[0].first;
}

TEST_F (UiHost, TurningAControlWritesItsPortInTheParametersUnits)
{
    instantiate (1.0f);
    struct Case
    {
        uint32_t port;
        float value;
    };
    for (const auto& c : { Case { voiceThreshold, -24.0f }, Case { globalBypass, 1.0f }, Case { mode, 1.0f } })
    {
        // Drops the previous control's writes, so the last entry can come only from this turn.
        host.writes.clear();
        ASSERT_TRUE (probe->turnControl (ui, c.port, c.value));
        pump();
        ASSERT_FALSE (host.writes.empty()) << "port " << c.port;
        EXPECT_EQ (host.writes.back().first, c.port);
        EXPECT_NEAR (host.writes.back().second, c.value, 1.0e-4f) << "port " << c.port;
    }
    // A click on the switch or a bank button is a gesture of its own, which the host hears as a touch.
    const std::vector<std::pair<uint32_t, bool>> gestures {
        { globalBypass, true }, { globalBypass, false }, { mode, true }, { mode, false }
    };
    // Touches are not cleared between the controls, so equality also says that turning the
    // threshold this way raised no touch.
    EXPECT_EQ (host.touches, gestures);
}

// A knob dragged with the mouse is one gesture: the host hears the touch begin, the new values
// on the knob's port, and the touch end, as it records automation.
TEST_F (UiHost, DraggingAKnobWritesItsPortInsideATouch)
{
    instantiate (1.0f);
    const auto before = probe->controlValue (ui, voiceThreshold);
    ASSERT_TRUE (probe->dragKnob (ui, voiceThreshold, 40));
    pump();
    const std::vector<std::pair<uint32_t, bool>> gesture { { voiceThreshold, true }, { voiceThreshold, false } };
    // Compared as a whole: a second begin or end during the drag, or a touch on another port,
    // fails.
    EXPECT_EQ (host.touches, gesture);
    ASSERT_FALSE (host.writes.empty());
    for (const auto& [port, value] : host.writes)
        EXPECT_EQ (port, voiceThreshold);
    const auto after = probe->controlValue (ui, voiceThreshold);
    EXPECT_GT (after, before);
    EXPECT_NEAR (host.writes.back().second, after, 1.0e-4f);
}

TEST_F (UiHost, MeterPortsReachTheEditor)
{
    instantiate (1.0f);
    for (const auto port : { lv2ports::gainReduction, lv2ports::inputLevel, lv2ports::outputLevel })
    {
        // Each meter gets a value made from its own index, so two meters that were swapped would
        // show. A port numbered 31 would be sent -37.5, which a float holds exactly, hence the
        // exact comparison.
        const auto value = -6.5f - static_cast<float> (port);
        sendPort (port, value);
        // There is no pump in between: the value must be readable as soon as port_event returns.
        EXPECT_EQ (probe->meterValue (ui, port), value) << "port " << port;
    }
    EXPECT_TRUE (host.writes.empty());
}

// The sizes come from 840 by 560 at scale 1. The host's factor 1.5 gives 1260 by 840, and a chosen
// size of 125 percent multiplies that again: 840 * 1.5 * 1.25 = 1575 and 560 * 1.5 * 1.25 = 1050.
TEST_F (UiHost, AsksTheHostForTheScaledSizeAndKeepsItWhenRefused)
{
    instantiate (1.5f);
    int width = 0, height = 0;
    probe->editorSize (ui, &width, &height);
    EXPECT_EQ (width, 1260);
    EXPECT_EQ (height, 840);
    ASSERT_FALSE (host.resizes.empty());
    EXPECT_EQ (host.resizes.back(), std::make_pair (width, height));

    host.refuseResize = 1;
    // Accepted, this would give a width of 1890; refused, the editor must still report 1260 after
    // the pump.
    probe->chooseSize (ui, 150);
    pump();
    probe->editorSize (ui, &width, &height);
    EXPECT_EQ (width, 1260) << "a refused size must not stay";

    host.refuseResize = 0;
    probe->chooseSize (ui, 125);
    pump();
    probe->editorSize (ui, &width, &height);
    EXPECT_EQ (width, 1575);
    EXPECT_EQ (host.resizes.back(), std::make_pair (1575, 1050));
}

TEST_F (UiHost, FollowsANewScaleFactorFromTheHost)
{
    instantiate (1.0f);
    const auto* interface =
        static_cast<const LV2_Options_Interface*> (descriptor->extension_data (LV2_OPTIONS__interface));
    ASSERT_NE (interface, nullptr);
    float scale = 2.0f;
    // Mapping again returns the ids given at instantiation, so the editor can recognise the key.
    // At factor 2 the size must become 1680 by 1120, and the host must be asked for it.
    const LV2_Options_Option changed[] { { LV2_OPTIONS_INSTANCE, 0, host.map (LV2_UI__scaleFactor), sizeof (float),
                                           host.map (LV2_ATOM__Float), &scale },
                                         { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    EXPECT_EQ (interface->set (ui, changed), LV2_OPTIONS_SUCCESS);
    pump();
    int width = 0, height = 0;
    probe->editorSize (ui, &width, &height);
    EXPECT_EQ (width, 1680);
    EXPECT_EQ (height, 1120);
    ASSERT_FALSE (host.resizes.empty());
    EXPECT_EQ (host.resizes.back(), std::make_pair (1680, 1120));
}

TEST_F (UiHost, TellsTheHostTheScaleItDrawsAtAndNothingElse)
{
    instantiate (1.5f);
    const auto* interface =
        static_cast<const LV2_Options_Interface*> (descriptor->extension_data (LV2_OPTIONS__interface));
    ASSERT_NE (interface, nullptr);
    const auto floatType = host.map (LV2_ATOM__Float);
    // Gives its result through a reference, because ASSERT macros can be used only in functions
    // that return void.
    const auto read = [&] (float& scale)
    {
        // Only the key is filled in; get must supply type, size and value.
        LV2_Options_Option asked[] { { LV2_OPTIONS_INSTANCE, 0, host.map (LV2_UI__scaleFactor), 0, 0, nullptr },
                                     { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        ASSERT_EQ (interface->get (ui, asked), LV2_OPTIONS_SUCCESS);
        ASSERT_EQ (asked[0].type, floatType);
        ASSERT_EQ (asked[0].size, sizeof (float));
        ASSERT_NE (asked[0].value, nullptr);
        // Copied at once, since the pointer leads to memory that the caller does not own and the
        // later set may change.
        scale = *static_cast<const float*> (asked[0].value);
    };
    float scale = 0.0f;
    read (scale);
    EXPECT_EQ (scale, 1.5f);

    float changedScale = 2.0f;
    const LV2_Options_Option changed[] { { LV2_OPTIONS_INSTANCE, 0, host.map (LV2_UI__scaleFactor), sizeof (float),
                                           floatType, &changedScale },
                                         { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    ASSERT_EQ (interface->set (ui, changed), LV2_OPTIONS_SUCCESS);
    read (scale);
    EXPECT_EQ (scale, 2.0f);

    LV2_Options_Option unknown[] { { LV2_OPTIONS_INSTANCE, 0,
                                     host.map ("http://lv2plug.in/ns/ext/parameters#sampleRate"), 0, 0, nullptr },
                                   { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    // The key is a properly mapped id, only not one the editor answers: it must report a bad key
    // and leave the value null.
    EXPECT_EQ (interface->get (ui, unknown), LV2_OPTIONS_ERR_BAD_KEY);
    EXPECT_EQ (unknown[0].value, nullptr);
}

// What the bundle's Turtle tells a host against what the binary does: the features the editor
// cannot start without are required, the others optional, and each interface it offers listed.
TEST_F (UiHost, TurtleStatesWhatTheEditorNeedsAndOffers)
{
    const auto* bundle = std::getenv ("TESK_LV2_BUNDLE");
    ASSERT_NE (bundle, nullptr) << "TESK_LV2_BUNDLE names the bundle whose ui.ttl is checked";
    auto* world = lilv_world_new();
    // A bundle's URI has to end in a slash, because the files inside it are resolved against it.
    auto* bundleNode = lilv_new_file_uri (world, nullptr, (std::string (bundle) + "/").c_str());
    lilv_world_load_bundle (world, bundleNode);
    auto* uiNode = lilv_new_uri (world, lv2ports::uiUri);
    ASSERT_GE (lilv_world_load_resource (world, uiNode), 0);
    // Collects all objects of one predicate of the UI as copied strings, so the sets outlive the
    // world that is freed below. A set also makes the order in the Turtle irrelevant.
    const auto listed = [&] (const char* predicate)
    {
        std::set<std::string> uris;
        auto* predicateNode = lilv_new_uri (world, predicate);
        auto* nodes = lilv_world_find_nodes (world, uiNode, predicateNode, nullptr);
        for (auto* i = lilv_nodes_begin (nodes); ! lilv_nodes_is_end (nodes, i); i = lilv_nodes_next (nodes, i))
            uris.insert (lilv_node_as_uri (lilv_nodes_get (nodes, i)));
        lilv_nodes_free (nodes);
        lilv_node_free (predicateNode);
        return uris;
    };
    const auto required = listed (LV2_CORE__requiredFeature);
    const auto optional = listed (LV2_CORE__optionalFeature);
    const auto extensionData = listed (LV2_CORE__extensionData);
    lilv_node_free (uiNode);
    lilv_node_free (bundleNode);
    lilv_world_free (world);

    // Only the host's idle calls run the editor's events, so a host that cannot call them cannot
    // show it, although it starts.
    std::set<std::string> needed { LV2_UI__idleInterface }, notNeeded;
    for (const auto* feature :
         { LV2_UI__parent, LV2_URID__map, LV2_UI__resize, LV2_UI__touch, LV2_OPTIONS__options, LV2_UI__idleInterface })
    {
        // Leaves out one feature at a time: a null handle proves the feature is needed. These
        // handles never go into ui, so each is cleaned up here and TearDown has none to close.
        auto* handle = instantiateWithout (feature);
        if (handle == nullptr)
            needed.insert (feature);
        else
            descriptor->cleanup (handle);
        if (needed.count (feature) == 0)
            notNeeded.insert (feature);
    }
    EXPECT_EQ (required, needed);
    EXPECT_EQ (optional, notNeeded);

    std::set<std::string> offered;
    for (const auto* extension :
         { LV2_UI__idleInterface, LV2_UI__resize, LV2_OPTIONS__interface, LV2_UI__showInterface, LV2_UI__noUserResize })
        if (descriptor->extension_data (extension) != nullptr)
            offered.insert (extension);
    // Equality works both ways: an interface that is listed but not returned fails, and so does
    // one of these five that is returned but not listed.
    EXPECT_EQ (extensionData, offered);
}

// What the user sees in the host's window: the oak panel (warm and textured, as the standalone
// window test reads it), not a black or grey box.
TEST_F (UiHost, DrawsTheOakPanelInTheHostsWindow)
{
    instantiate (1.0f);
    pump();
    XSync (display, False);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, parent, &attributes);
    // Must hold before the image is read, as XGetImage raises an error for an area that reaches
    // beyond the window.
    ASSERT_EQ (attributes.width, 840);
    ASSERT_EQ (attributes.height, 560);

    // Reading the parent also takes in the child windows visible inside it, which is where the
    // editor draws.
    XImage* image = XGetImage (display, parent, 0, 0, 840, 560, AllPlanes, ZPixmap);
    ASSERT_NE (image, nullptr);
    double sum[3] {}, sumOfSquares = 0.0;
    const auto pixels = 840.0 * 560.0;
    for (int y = 0; y < 560; ++y)
        for (int x = 0; x < 840; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            // Takes red, green and blue as eight bits each from the top down: 0xC08040 becomes
            // about 0.75, 0.50 and 0.25.
            const double rgb[3] { static_cast<double> ((pixel >> 16) & 0xff) / 255.0,
                                  static_cast<double> ((pixel >> 8) & 0xff) / 255.0,
                                  static_cast<double> (pixel & 0xff) / 255.0 };
            for (int c = 0; c < 3; ++c)
                sum[c] += rgb[c];
            // The square of the pixel's grey value: channels that add up to 1.5 give 0.5 * 1.5 / 3
            // = 0.25.
            sumOfSquares += (rgb[0] + rgb[1] + rgb[2]) / 3.0 * (rgb[0] + rgb[1] + rgb[2]) / 3.0;
        }
    XDestroyImage (image);
    const auto r = sum[0] / pixels, g = sum[1] / pixels, b = sum[2] / pixels;
    const auto grey = (r + g + b) / 3.0;
    // The variance is the mean of the squares less the square of the mean. Rounding can take it
    // just below zero for an even picture, so it is held at zero before the root.
    const auto deviation = std::sqrt (std::max (0.0, sumOfSquares / pixels - grey * grey));
    // Black or grey has equal channels and fails the first comparison; an even brown passes the
    // colour checks but has no deviation.
    EXPECT_TRUE (r > g && g > b && r - b > 0.15 && deviation > 0.05)
        << "mean rgb " << r << " " << g << " " << b << ", deviation " << deviation;
}

// Two plug-ins' editors open at once in one host process: each follows its own ports, and
// closing one leaves the other working.
TEST_F (UiHost, TwoEditorsAtOnceKeepTheirOwnValues)
{
    instantiate (1.0f);
    auto* first = ui;
    // Hands the first editor over to this test, so that instantiate can fill ui with the second
    // and TearDown closes only that one.
    ui = nullptr;
    instantiate (1.0f);
    const auto defaultThreshold = probe->controlValue (first, voiceThreshold);

    sendPort (voiceThreshold, -12.0f);
    EXPECT_NEAR (probe->controlValue (ui, voiceThreshold), -12.0f, 1.0e-4f);
    EXPECT_EQ (probe->controlValue (first, voiceThreshold), defaultThreshold);

    // From here on idle and port_event run on the second editor alone, which must not depend on
    // anything the first one released.
    descriptor->cleanup (first);
    pump();
    sendPort (voiceThreshold, -6.0f);
    pump();
    EXPECT_NEAR (probe->controlValue (ui, voiceThreshold), -6.0f, 1.0e-4f);
}

TEST_F (UiHost, OpensAgainAfterTheLastEditorClosed)
{
    instantiate (1.0f);
    descriptor->cleanup (ui);
    // The library stays loaded between the two editors, so whatever it keeps from the first must
    // allow a second start.
    ui = nullptr;
    instantiate (1.0f);
    sendPort (voiceThreshold, -12.0f);
    EXPECT_NEAR (probe->controlValue (ui, voiceThreshold), -12.0f, 1.0e-4f);
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so exactly the program name and
    // the library path must remain.
    if (argc != 2)
    {
        fprintf (stderr, "usage: %s tesk-dynamics-ui.so\n", argv[0]);
        return 2;
    }
    binaryPath = argv[1];
    return RUN_ALL_TESTS();
}
