/*
 * Connects to the compositor, binds the globals needed to draw surfaces and take input, and
 * follows seats' devices and outputs as they come and go. connect() adds the registry listener,
 * whose callbacks fill in the WaylandGlobals passed to them as data; binding the seat and outputs
 * brings further events that make the pointer and keyboard and set the scales. After that, changes
 * arrive through dispatch(). The destructor releases whatever was bound, also after a connection
 * that failed halfway.
 */
#include "desktop/WaylandGlobals.h"

#include "base/Logger.h"
#include "desktop/LayerShellProtocol.h"
#include "desktop/ViewportProtocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <string_view>

namespace berthline {

namespace {

// The highest seat version asked for. Pointer and keyboard inherit it, so the listeners passed to
// connect() need a handler for each event up to this version.
constexpr std::uint32_t kSeatVersion = 5;

WaylandGlobals& self(void* data) {
    return *static_cast<WaylandGlobals*>(data);
}

void seatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    WaylandGlobals& g = self(data);
    const WaylandGlobals::SeatListeners& to = g.seatListeners;
    // The event carries the full set of devices each time, so the check on g.pointer prevents a
    // second object when only the keyboard changed. A null listener means that the owner does not
    // want the device.
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !g.pointer && to.pointer) {
        g.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(g.pointer, to.pointer, to.data);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !g.keyboard && to.keyboard) {
        g.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(g.keyboard, to.keyboard, to.data);
    }
    // A device gone leaves its object inert: a new one comes with the next
    // device.
    if (!(capabilities & WL_SEAT_CAPABILITY_POINTER) && g.pointer) {
        wl_pointer_destroy(g.pointer);
        // Cleared before the owner is told, so its callback already finds no pointer.
        g.pointer = nullptr;
        if (to.pointerGone) {
            to.pointerGone(to.data);
        }
    }
    if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && g.keyboard) {
        wl_keyboard_destroy(g.keyboard);
        g.keyboard = nullptr;
    }
}

void outputScale(void* data, wl_output* output, std::int32_t factor) {
    for (auto& known : self(data).outputs) {
        if (known.output == output) {
            // The same range that SurfaceScale::integer() keeps; a factor of 6 is stored as 4.
            known.scale = std::clamp(factor, 1, 4);
        }
    }
}

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
    WaylandGlobals& g = self(data);
    // A string_view makes the comparisons below look at the text; plain pointers would compare
    // addresses.
    const std::string_view kind(interface);
    if (kind == wl_compositor_interface.name && !g.compositor) {
        // Version 3 for the buffer scale.
        g.compositor = static_cast<wl_compositor*>(wl_registry_bind(
            registry, name, &wl_compositor_interface, std::min<std::uint32_t>(version, 3)));
    } else if (kind == wl_subcompositor_interface.name && !g.subcompositor) {
        g.subcompositor = static_cast<wl_subcompositor*>(
            wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
    } else if (kind == wl_shm_interface.name && !g.shm) {
        g.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (kind == wl_seat_interface.name && !g.seat) {
        // Binding above the offered version is a protocol error, hence the smaller of the two: a
        // seat offered at 7 is bound at 5, one offered at 3 at 3.
        g.seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, kSeatVersion)));
        // Static because libwayland keeps the pointer to the listener rather than a copy. The
        // second handler takes the seat's name, which is not used.
        static const wl_seat_listener seatListener{seatCapabilities,
                                                   [](void*, wl_seat*, const char*) {}};
        wl_seat_add_listener(g.seat, &seatListener, data);
    } else if (kind == wl_output_interface.name) {
        // Unlike the other globals, each output is bound, as a desktop may have several. Version 2
        // is the first that sends the scale.
        auto* output = static_cast<wl_output*>(wl_registry_bind(
            registry, name, &wl_output_interface, std::min<std::uint32_t>(version, 2)));
        // The unused events get empty handlers, because libwayland aborts when an event arrives
        // for a null one.
        static const wl_output_listener outputListener{
            [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
               std::int32_t, const char*, const char*, std::int32_t) {},
            [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
            [](void*, wl_output*) {},
            outputScale,
            [](void*, wl_output*, const char*) {},
            [](void*, wl_output*, const char*) {},
        };
        wl_output_add_listener(output, &outputListener, data);
        // The name is kept because globalRemove() is given nothing else to find the output by. The
        // scale is 1 until the output sends its own.
        g.outputs.push_back({output, name, 1});
    } else if (kind == layershell::kShellName && !g.layerShell) {
        g.layerShell = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &layershell::shellInterface, 1));
    } else if (kind == viewport::kViewporterName && !g.viewporter) {
        g.viewporter = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &viewport::viewporterInterface, 1));
    } else if (kind == viewport::kFractionalScaleManagerName && !g.fractionalScaleManager) {
        g.fractionalScaleManager = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &viewport::fractionalScaleManagerInterface, 1));
    }
}

void globalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto& outputs = self(data).outputs;
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        if (it->name == name) {
            wl_output_destroy(it->output);
            outputs.erase(it);
            // The erase invalidates the iterator, and names are unique, so the search ends here.
            return;
        }
    }
}

} // namespace

bool WaylandGlobals::dispatch(const char* owner) {
    // Waits for events when none are queued and runs their listeners on this thread. A negative
    // result means that the connection is lost for good, so the caller should stop on false.
    if (wl_display_dispatch(display) >= 0) {
        return true;
    }
    Logger::shell().error("The %s's connection to the compositor failed (error %d)", owner,
                          wl_display_get_error(display));
    return false;
}

bool WaylandGlobals::connect(SeatListeners seat) {
    // Stored before the round trips, because seatCapabilities() already reads them during the
    // second one.
    seatListeners = seat;
    // Null picks the display that WAYLAND_DISPLAY names, or the default one.
    display = wl_display_connect(nullptr);
    if (!display) {
        return false;
    }
    registry = wl_display_get_registry(display);
    static const wl_registry_listener registryListener{global, globalRemove};
    // The listeners hold this address from here on, so the object must stay in place while
    // connected.
    wl_registry_add_listener(registry, &registryListener, this);
    // Once for the globals, once more for what they send when bound.
    return wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0;
}

WaylandGlobals::~WaylandGlobals() {
    // What was made from a global goes before it, and the display goes last, since destroying a
    // proxy needs its display. Each check allows for a global that the compositor did not offer.
    if (pointer) {
        wl_pointer_destroy(pointer);
    }
    if (keyboard) {
        wl_keyboard_destroy(keyboard);
    }
    if (seat) {
        wl_seat_destroy(seat);
    }
    for (const Output& output : outputs) {
        wl_output_destroy(output.output);
    }
    if (fractionalScaleManager) {
        viewport::destroyGlobal(fractionalScaleManager);
    }
    if (viewporter) {
        viewport::destroyGlobal(viewporter);
    }
    if (layerShell) {
        // Only the local proxy is dropped: at version 1, as bound here, the layer shell has no
        // destroy request.
        wl_proxy_destroy(layerShell);
    }
    if (shm) {
        wl_shm_destroy(shm);
    }
    if (subcompositor) {
        wl_subcompositor_destroy(subcompositor);
    }
    if (compositor) {
        wl_compositor_destroy(compositor);
    }
    if (registry) {
        wl_registry_destroy(registry);
    }
    if (display) {
        wl_display_disconnect(display);
    }
}

int WaylandGlobals::scaleOf(wl_output* output) const {
    for (const Output& known : outputs) {
        if (known.output == output) {
            return known.scale;
        }
    }
    // Zero marks an unknown output; known ones are at least 1.
    return 0;
}

wl_proxy* WaylandGlobals::viewportFor(wl_surface* surface) const {
    // The caller owns the viewport and passes it to setSurfaceScale(), where null means that the
    // buffer scale is used instead.
    return offersFractionalScale() ? viewport::getViewport(viewporter, surface) : nullptr;
}

void setSurfaceScale(wl_surface* surface, wl_proxy* viewport, SurfaceScale scale, QSize logical) {
    // The buffer scale request exists from version 3 on; sending it to an older surface would be a
    // protocol error that ends the connection.
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface)) >= 3) {
        // With a viewport the buffer scale stays 1 even for an integer scale, since the
        // destination sets the size. At 1.5x, a 400 by 300 surface has a 600 by 450 buffer and a
        // destination of 400 by 300. Both settings wait for the caller's next commit.
        wl_surface_set_buffer_scale(surface, viewport ? 1 : scale.bufferScale());
    }
    if (viewport) {
        // The surface's size whatever the buffer's, fractional scale or not.
        viewport::setDestination(viewport, logical.width(), logical.height());
    }
}

} // namespace berthline
