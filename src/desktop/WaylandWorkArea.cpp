/*
 * Measures the room left for windows by opening a short-lived Wayland connection and reading the
 * size the compositor gives an empty layer surface. The callbacks only write what arrives into one
 * Probe on waylandWorkArea's stack, and they run only inside its round trips. The first round trip
 * fills in the globals, the later ones wait for the configure. Whatever was made is then destroyed
 * on one path, before the size is judged.
 */
#include "desktop/WaylandWorkArea.h"

#include "desktop/LayerShellProtocol.h"

#include <wayland-client-protocol.h>
#include <wayland-client.h>

#include <cstdint>
#include <string_view>

namespace berthline {

namespace {

struct Probe {
    wl_compositor* compositor = nullptr;
    wl_proxy* shell = nullptr;
    bool configured = false;
    bool closed = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Takes the first global of each kind. Version 1 is the lowest a global can have, so the bind
// never asks for more than was announced.
void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t) {
    auto& probe = *static_cast<Probe*>(data);
    const std::string_view kind(interface);
    if (kind == wl_compositor_interface.name && !probe.compositor) {
        probe.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (kind == layershell::kShellName && !probe.shell) {
        probe.shell = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &layershell::shellInterface, 1));
    }
}

// Empty but needed: libwayland aborts when an event meets a null listener entry.
void globalRemove(void*, wl_registry*, std::uint32_t) {}

// The serial is not acknowledged, since no commit follows the configure. Should several arrive,
// the last size stands.
void configure(void* data, wl_proxy*, std::uint32_t, std::uint32_t width, std::uint32_t height) {
    auto& probe = *static_cast<Probe*>(data);
    probe.configured = true;
    probe.width = width;
    probe.height = height;
}

void closed(void* data, wl_proxy*) {
    static_cast<Probe*>(data)->closed = true;
}

} // namespace

std::optional<QSize> waylandWorkArea() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        return std::nullopt;
    }
    Probe probe;
    wl_registry* registry = wl_display_get_registry(display);
    // Static because libwayland keeps the pointer to a listener, not a copy.
    static const wl_registry_listener registryListener{global, globalRemove};
    wl_registry_add_listener(registry, &registryListener, &probe);
    wl_surface* surface = nullptr;
    wl_proxy* layerSurface = nullptr;
    if (wl_display_roundtrip(display) >= 0 && probe.compositor && probe.shell) {
        surface = wl_compositor_create_surface(probe.compositor);
        // On the output the compositor picks for a new surface, the one a
        // new window goes to; anchored to all four edges with an exclusive
        // zone of 0, it is configured with the room the bars leave.
        layerSurface = layershell::getLayerSurface(probe.shell, surface, nullptr,
                                                   layershell::Background, "berthline-probe");
        static const layershell::SurfaceListener listener{configure, closed};
        wl_proxy_add_listener(
            layerSurface,
            reinterpret_cast<void (**)(void)>(const_cast<layershell::SurfaceListener*>(&listener)),
            &probe);
        layershell::setAnchor(layerSurface, layershell::AnchorTop | layershell::AnchorBottom |
                                                layershell::AnchorLeft | layershell::AnchorRight);
        // 0 leaves each dimension to the compositor, which the protocol allows only with both
        // opposite edges anchored, as above.
        layershell::setSize(layerSurface, 0, 0);
        layershell::setExclusiveZone(layerSurface, 0);
        // This first commit carries no buffer; the layer shell forbids one before the first
        // configure.
        wl_surface_commit(surface);
        // The configure answers the commit; a compositor that sends none
        // within a few round trips is not waited for.
        for (int i = 0; i < 3 && !probe.configured && !probe.closed; ++i) {
            if (wl_display_roundtrip(display) < 0) {
                break;
            }
        }
    }
    // The role object goes before its wl_surface.
    if (layerSurface) {
        layershell::destroySurface(layerSurface);
    }
    if (surface) {
        wl_surface_destroy(surface);
    }
    if (probe.shell) {
        wl_proxy_destroy(probe.shell);
    }
    if (probe.compositor) {
        wl_compositor_destroy(probe.compositor);
    }
    wl_registry_destroy(registry);
    wl_display_flush(display);
    wl_display_disconnect(display);

    // A 0 would mean that the size is left to the client, so it tells nothing. A 1920x1080 output
    // with a 30 pixel bar on top passes as 1920x1050.
    if (!probe.configured || probe.width == 0 || probe.height == 0 || probe.width > 65535 ||
        probe.height > 65535) {
        return std::nullopt;
    }
    return QSize(static_cast<int>(probe.width), static_cast<int>(probe.height));
}

} // namespace berthline
