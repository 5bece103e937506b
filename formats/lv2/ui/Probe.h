#pragma once

#include <cstdint>

// What the test build of the editor binary offers through extension_data under probeUri: the
// editor's controls and meters as a user sees them, reached from a host that only has the
// binary. The installed binary has no such interface.
namespace lv2ui
{
inline constexpr const char* probeUri = "https://tesk-dynamics.audio/plugins/dynamics:UI#probe";

struct Probe
{
    // The value the control of a parameter port shows, in the parameter's units; NaN when the
    // port's control is not on the page shown.
    float (*controlValue) (void* ui, uint32_t port);
    // Turns that control to a value, as the user's drag ends there.
    bool (*turnControl) (void* ui, uint32_t port, float value);
    // Drags that control's knob upwards by a number of pixels with the mouse, press to release.
    bool (*dragKnob) (void* ui, uint32_t port, int pixels);
    // The meter reading the editor draws for a meter port.
    float (*meterValue) (void* ui, uint32_t port);
    // The editor's size on screen, in pixels.
    void (*editorSize) (void* ui, int* width, int* height);
    // Picks a window size from the size menu.
    void (*chooseSize) (void* ui, int percent);
};
} // namespace lv2ui
