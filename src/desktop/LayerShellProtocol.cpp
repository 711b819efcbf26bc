/*
 * Describes the layer-shell messages to libwayland in hand-written tables and wraps the requests
 * in typed functions. getLayerSurface() creates the proxy that the other functions take, and
 * destroySurface() ends it. Arguments are passed as varargs and read back according to the
 * signature strings, so the opcode, its table row and the call have to agree; the compiler checks
 * none of this.
 */
#include "desktop/LayerShellProtocol.h"

#include <wayland-client-protocol.h>

namespace berthline::layershell {

namespace {

enum ShellRequest : std::uint32_t { GetLayerSurface = 0 };

// An opcode is the row's index in kSurfaceRequests: AckConfigure is 6, the seventh row.
enum SurfaceRequest : std::uint32_t {
    SetSize = 0,
    SetAnchor = 1,
    SetExclusiveZone = 2,
    SetMargin = 3,
    SetKeyboardInteractivity = 4,
    GetPopup = 5,
    AckConfigure = 6,
    Destroy = 7,
};

// Argument types, one entry per argument of each message in turn; null for
// arguments that are not objects (and for the popup, never sent).
const wl_interface* const kNoTypes[] = {nullptr, nullptr, nullptr, nullptr};
// One entry per letter of the signature: the new layer surface, the wl_surface, the output, then
// the layer number and the name, which are not objects.
const wl_interface* const kGetLayerSurfaceTypes[] = {&surfaceInterface, &wl_surface_interface,
                                                     &wl_output_interface, nullptr, nullptr};

const wl_message kShellRequests[] = {
    {"get_layer_surface", "no?ous", const_cast<const wl_interface**>(kGetLayerSurfaceTypes)},
};

// The margin and popup requests have no wrapper here, but their rows must stay, or ack_configure
// and destroy would move to other opcodes. The longest signature, "iiii", is why kNoTypes has four
// entries.
const wl_message kSurfaceRequests[] = {
    {"set_size", "uu", const_cast<const wl_interface**>(kNoTypes)},
    {"set_anchor", "u", const_cast<const wl_interface**>(kNoTypes)},
    {"set_exclusive_zone", "i", const_cast<const wl_interface**>(kNoTypes)},
    {"set_margin", "iiii", const_cast<const wl_interface**>(kNoTypes)},
    {"set_keyboard_interactivity", "u", const_cast<const wl_interface**>(kNoTypes)},
    {"get_popup", "o", const_cast<const wl_interface**>(kNoTypes)},
    {"ack_configure", "u", const_cast<const wl_interface**>(kNoTypes)},
    {"destroy", "", const_cast<const wl_interface**>(kNoTypes)},
};

// The rows follow the fields of SurfaceListener, as libwayland picks the callback by the event's
// index. "uuu" is serial, width and height.
const wl_message kSurfaceEvents[] = {
    {"configure", "uuu", const_cast<const wl_interface**>(kNoTypes)},
    {"closed", "", const_cast<const wl_interface**>(kNoTypes)},
};

std::uint32_t versionOf(wl_proxy* proxy) {
    return wl_proxy_get_version(proxy);
}

} // namespace

const wl_interface shellInterface = {
    kShellName, 1, 1, kShellRequests, 0, nullptr,
};

// The numbers are the version, the count of requests and the count of events. The counts must
// match the tables' lengths.
const wl_interface surfaceInterface = {
    "zwlr_layer_surface_v1", 1, 8, kSurfaceRequests, 2, kSurfaceEvents,
};

// The null before the surface fills the place of the new object's id, which libwayland assigns.
// The new proxy takes the shell's version.
wl_proxy* getLayerSurface(wl_proxy* shell, wl_surface* surface, wl_output* output,
                          std::uint32_t layer, const char* nameSpace) {
    return wl_proxy_marshal_flags(shell, GetLayerSurface, &surfaceInterface, versionOf(shell), 0,
                                  nullptr, surface, output, layer, nameSpace);
}

void setSize(wl_proxy* layerSurface, std::uint32_t width, std::uint32_t height) {
    wl_proxy_marshal_flags(layerSurface, SetSize, nullptr, versionOf(layerSurface), 0, width,
                           height);
}

void setAnchor(wl_proxy* layerSurface, std::uint32_t anchor) {
    wl_proxy_marshal_flags(layerSurface, SetAnchor, nullptr, versionOf(layerSurface), 0, anchor);
}

void setExclusiveZone(wl_proxy* layerSurface, std::int32_t zone) {
    wl_proxy_marshal_flags(layerSurface, SetExclusiveZone, nullptr, versionOf(layerSurface), 0,
                           zone);
}

void setKeyboardInteractivity(wl_proxy* layerSurface, std::uint32_t interactive) {
    wl_proxy_marshal_flags(layerSurface, SetKeyboardInteractivity, nullptr, versionOf(layerSurface),
                           0, interactive);
}

void ackConfigure(wl_proxy* layerSurface, std::uint32_t serial) {
    wl_proxy_marshal_flags(layerSurface, AckConfigure, nullptr, versionOf(layerSurface), 0, serial);
}

// The flag frees the proxy together with sending the request, so the pointer must not be used
// afterwards.
void destroySurface(wl_proxy* layerSurface) {
    wl_proxy_marshal_flags(layerSurface, Destroy, nullptr, versionOf(layerSurface),
                           WL_MARSHAL_FLAG_DESTROY);
}

} // namespace berthline::layershell
