#pragma once

namespace lv2ui
{
// Creates the window-manager atoms that the framework only looks up, on the display it is about
// to open. A desktop's window manager made them long ago; on a display without one, the
// framework's lookups come back empty and its window calls fail with BadAtom, which a host that
// keeps Xlib's default error handler answers by exiting.
void createWindowManagerAtoms();
} // namespace lv2ui
