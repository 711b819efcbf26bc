#pragma once

#include "desktop/SurfaceScale.h"

#include <QSize>

#include <cstdint>
#include <vector>

struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_keyboard_listener;
struct wl_output;
struct wl_pointer;
struct wl_pointer_listener;
struct wl_proxy;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_subcompositor;
struct wl_surface;

namespace berthline {

// A Wayland connection of our own and the globals the layer surfaces use:
// the compositor, its sub-surfaces and shared memory, the seat's pointer and
// keyboard, the outputs and their scales, the layer shell, and where offered
// the fractional scale and the viewports that show it. The layer panel and
// the layer menu each hold one; whatever they bound is let go of with it.
struct WaylandGlobals {
    // Who hears the seat's devices: their listeners, called with `data`;
    // `pointerGone` (may be null) when the seat's pointer goes.
    struct SeatListeners {
        const wl_pointer_listener* pointer = nullptr;
        const wl_keyboard_listener* keyboard = nullptr;
        void* data = nullptr;
        void (*pointerGone)(void* data) = nullptr;
    };
    struct Output {
        wl_output* output = nullptr;
        std::uint32_t name = 0;
        int scale = 1;
    };

    WaylandGlobals() = default;
    ~WaylandGlobals();
    WaylandGlobals(const WaylandGlobals&) = delete;
    WaylandGlobals& operator=(const WaylandGlobals&) = delete;

    // Connects to the session's display (as WAYLAND_DISPLAY names it) and
    // binds what it offers of the above; false when no display answers.
    bool connect(SeatListeners seat);
    // Reads and handles the events waiting on the connection; false, with
    // "The <owner>'s connection to the compositor failed" logged, once the
    // connection is broken.
    bool dispatch(const char* owner);

    // The integer scale of `output`; 0 for one not known.
    int scaleOf(wl_output* output) const;
    // Both the compositor's preferred fractional scales and viewports.
    bool offersFractionalScale() const { return viewporter && fractionalScaleManager; }
    // A viewport of `surface`, or null where no fractional scale is offered.
    wl_proxy* viewportFor(wl_surface* surface) const;

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_subcompositor* subcompositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_proxy* layerShell = nullptr;
    wl_proxy* viewporter = nullptr;
    wl_proxy* fractionalScaleManager = nullptr;
    std::vector<Output> outputs;
    SeatListeners seatListeners;
};

// Tells the compositor how the next buffer of `surface`, drawn at `scale`,
// covers `logical` units of it: through `viewport` where the scale is
// fractional, else as the surface's buffer scale.
void setSurfaceScale(wl_surface* surface, wl_proxy* viewport, SurfaceScale scale, QSize logical);

} // namespace berthline
