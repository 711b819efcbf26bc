/*
 * Describes the viewport and fractional scale extensions to libwayland by hand and wraps their
 * requests in functions. A request is sent by its number, which is its position in the interface's
 * request table, so the enumerations and the tables have to stay in step. The interface objects
 * tie the tables together, and proxies made from them know which messages they may send and
 * receive.
 */
#include "desktop/ViewportProtocol.h"

#include <wayland-client-protocol.h>

namespace berthline::viewport {

namespace {

// Both globals: destroy = 0, then the request that makes the surface's
// object.
enum GlobalRequest : std::uint32_t { DestroyGlobal = 0, GetForSurface = 1 };
// SetSource is not sent here, but it keeps its place so that SetDestination is 2, as in the table.
enum ViewportRequest : std::uint32_t { DestroyViewport = 0, SetSource = 1, SetDestination = 2 };
enum FractionalScaleRequest : std::uint32_t { DestroyFractionalScale = 0 };

// Argument types, one entry per argument of each message in turn; null for
// arguments that are not objects.
const wl_interface* const kNoTypes[] = {nullptr, nullptr, nullptr, nullptr};
// One entry for each argument of "no": the interface of the new object, then that of the surface
// passed in.
const wl_interface* const kGetViewportTypes[] = {&viewportInterface, &wl_surface_interface};
const wl_interface* const kGetFractionalScaleTypes[] = {&fractionalScaleInterface,
                                                        &wl_surface_interface};

// Each row is a name, a signature and the argument types. In signatures n is a new object, o an
// object, i and u are integers and f is a fixed-point number.
const wl_message kViewporterRequests[] = {
    {"destroy", "", const_cast<const wl_interface**>(kNoTypes)},
    {"get_viewport", "no", const_cast<const wl_interface**>(kGetViewportTypes)},
};

const wl_message kViewportRequests[] = {
    {"destroy", "", const_cast<const wl_interface**>(kNoTypes)},
    {"set_source", "ffff", const_cast<const wl_interface**>(kNoTypes)},
    {"set_destination", "ii", const_cast<const wl_interface**>(kNoTypes)},
};

const wl_message kManagerRequests[] = {
    {"destroy", "", const_cast<const wl_interface**>(kNoTypes)},
    {"get_fractional_scale", "no", const_cast<const wl_interface**>(kGetFractionalScaleTypes)},
};

const wl_message kFractionalScaleRequests[] = {
    {"destroy", "", const_cast<const wl_interface**>(kNoTypes)},
};

// FractionalScaleListener needs one function pointer for each row, in this order, as libwayland
// calls by position.
const wl_message kFractionalScaleEvents[] = {
    {"preferred_scale", "u", const_cast<const wl_interface**>(kNoTypes)},
};

std::uint32_t versionOf(wl_proxy* proxy) {
    return wl_proxy_get_version(proxy);
}

} // namespace

// The fields are name, version, request count and table, event count and table. The counts are
// written by hand and must follow the tables.
const wl_interface viewporterInterface = {
    kViewporterName, 1, 2, kViewporterRequests, 0, nullptr,
};

const wl_interface viewportInterface = {
    "wp_viewport", 1, 3, kViewportRequests, 0, nullptr,
};

const wl_interface fractionalScaleManagerInterface = {
    kFractionalScaleManagerName, 1, 2, kManagerRequests, 0, nullptr,
};

// The one interface here with an event, so the one whose proxy needs a listener.
const wl_interface fractionalScaleInterface = {
    "wp_fractional_scale_v1", 1, 1, kFractionalScaleRequests, 1, kFractionalScaleEvents,
};

void destroyGlobal(wl_proxy* global) {
    // The flag frees the proxy along with sending the request, so the pointer must not be used
    // afterwards.
    wl_proxy_marshal_flags(global, DestroyGlobal, nullptr, versionOf(global),
                           WL_MARSHAL_FLAG_DESTROY);
}

wl_proxy* getViewport(wl_proxy* viewporter, wl_surface* surface) {
    // The null stands in the place of the new object's id, which libwayland fills in. The new
    // proxy takes the global's version and belongs to the caller until destroyViewport().
    return wl_proxy_marshal_flags(viewporter, GetForSurface, &viewportInterface,
                                  versionOf(viewporter), 0, nullptr, surface);
}

wl_proxy* getFractionalScale(wl_proxy* manager, wl_surface* surface) {
    return wl_proxy_marshal_flags(manager, GetForSurface, &fractionalScaleInterface,
                                  versionOf(manager), 0, nullptr, surface);
}

void setDestination(wl_proxy* viewport, std::int32_t width, std::int32_t height) {
    // The size is pending state: it takes effect with the surface's next commit.
    wl_proxy_marshal_flags(viewport, SetDestination, nullptr, versionOf(viewport), 0, width,
                           height);
}

void destroyViewport(wl_proxy* viewport) {
    wl_proxy_marshal_flags(viewport, DestroyViewport, nullptr, versionOf(viewport),
                           WL_MARSHAL_FLAG_DESTROY);
}

void destroyFractionalScale(wl_proxy* fractionalScale) {
    wl_proxy_marshal_flags(fractionalScale, DestroyFractionalScale, nullptr,
                           versionOf(fractionalScale), WL_MARSHAL_FLAG_DESTROY);
}

} // namespace berthline::viewport
