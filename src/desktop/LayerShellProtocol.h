#pragma once

// The messages of the compositor's layer-shell extension (zwlr_layer_shell_v1,
// version 1) that the layer menu sends and handles, described for libwayland:
// KDE's and the wlroots compositors offer it, and Debian ships no Qt support
// for it. Only the requests and events of version 1 are described.

#include <wayland-client-core.h>

#include <cstdint>

struct wl_output;
struct wl_surface;

namespace berthline::layershell {

extern const wl_interface shellInterface;   // zwlr_layer_shell_v1
extern const wl_interface surfaceInterface; // zwlr_layer_surface_v1

inline constexpr const char* kShellName = "zwlr_layer_shell_v1";

enum Layer : std::uint32_t { Background = 0, Bottom = 1, Top = 2, Overlay = 3 };
enum Anchor : std::uint32_t { AnchorTop = 1, AnchorBottom = 2, AnchorLeft = 4, AnchorRight = 8 };

// Requests of the shell and of a layer surface, by opcode.
wl_proxy* getLayerSurface(wl_proxy* shell, wl_surface* surface, wl_output* output,
                          std::uint32_t layer, const char* nameSpace);
void setSize(wl_proxy* layerSurface, std::uint32_t width, std::uint32_t height);
void setAnchor(wl_proxy* layerSurface, std::uint32_t anchor);
void setExclusiveZone(wl_proxy* layerSurface, std::int32_t zone);
void setKeyboardInteractivity(wl_proxy* layerSurface, std::uint32_t interactive);
void ackConfigure(wl_proxy* layerSurface, std::uint32_t serial);
void destroySurface(wl_proxy* layerSurface);

// A layer surface's events, in the order of their opcodes.
struct SurfaceListener {
    void (*configure)(void* data, wl_proxy* layerSurface, std::uint32_t serial, std::uint32_t width,
                      std::uint32_t height);
    void (*closed)(void* data, wl_proxy* layerSurface);
};

} // namespace berthline::layershell
