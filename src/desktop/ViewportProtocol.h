#pragma once

// The messages of two extensions that let a surface be drawn at a fractional
// scale, described for libwayland as the layer shell's are: the compositor's
// preferred scale of a surface (wp_fractional_scale_manager_v1 and
// wp_fractional_scale_v1, version 1), and a viewport that shows a buffer of
// any size at a size of the surface's own (wp_viewporter and wp_viewport,
// version 1). KWin and the wlroots compositors offer both.

#include <wayland-client-core.h>

#include <cstdint>

struct wl_surface;

namespace berthline::viewport {

extern const wl_interface viewporterInterface;             // wp_viewporter
extern const wl_interface viewportInterface;               // wp_viewport
extern const wl_interface fractionalScaleManagerInterface; // wp_fractional_scale_manager_v1
extern const wl_interface fractionalScaleInterface;        // wp_fractional_scale_v1

inline constexpr const char* kViewporterName = "wp_viewporter";
inline constexpr const char* kFractionalScaleManagerName = "wp_fractional_scale_manager_v1";

// The globals' requests: each global's destructor, a viewport of a surface,
// and the preferred scale's object of a surface.
void destroyGlobal(wl_proxy* global);
wl_proxy* getViewport(wl_proxy* viewporter, wl_surface* surface);
wl_proxy* getFractionalScale(wl_proxy* manager, wl_surface* surface);

// A viewport's requests: the surface's size, whatever its buffer's.
void setDestination(wl_proxy* viewport, std::int32_t width, std::int32_t height);
void destroyViewport(wl_proxy* viewport);

void destroyFractionalScale(wl_proxy* fractionalScale);

// The preferred scale's one event: the scale in 120ths.
struct FractionalScaleListener {
    void (*preferredScale)(void* data, wl_proxy* fractionalScale, std::uint32_t scale);
};

} // namespace berthline::viewport
