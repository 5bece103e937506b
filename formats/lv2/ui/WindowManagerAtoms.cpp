#include "formats/lv2/ui/WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <initializer_list>

namespace lv2ui
{
void createWindowManagerAtoms()
{
    // The display the framework opens: DISPLAY, or :0.0 where it is not set.
    const auto* name = std::getenv ("DISPLAY");
    auto* display = XOpenDisplay (name != nullptr && *name != '\0' ? name : ":0.0");
    if (display == nullptr)
        return;
    for (const auto* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, atom, False);
    // Atoms outlive the connection that made them while the server runs.
    XCloseDisplay (display);
}
} // namespace lv2ui
