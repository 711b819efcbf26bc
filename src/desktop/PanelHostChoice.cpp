/*
 * Settles which kind of window carries the panel and remembers it for the process.
 * choosePanelHostForProcess reads the session, has askCompositor collect the globals and output
 * scales over a connection of its own, and passes these facts to choosePanelHost, which decides
 * from its arguments alone. The choice and the offer are kept in two globals without a lock.
 * panelHost and logPanelHost only read them, so they report the defaults until a choice has been
 * made.
 */
#include "desktop/PanelHostChoice.h"

#include "base/Logger.h"
#include "desktop/LayerShellProtocol.h"
#include "desktop/X11Helpers.h"

#include <wayland-client-protocol.h>
#include <wayland-client.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace berthline {

namespace {

PanelHostChoice g_choice;
CompositorOffer g_offer;

// Handed to the listeners as their data pointer. It lives on askCompositor's stack, so the
// connection has to be closed before that function returns.
struct Probe {
    CompositorOffer offer;
    std::vector<wl_output*> outputs;
};

void outputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t, const char*, const char*, std::int32_t) {}
void outputMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
void outputDone(void*, wl_output*) {}
void outputScale(void* data, wl_output*, std::int32_t factor) {
    auto& offer = static_cast<Probe*>(data)->offer;
    // Keeps the maximum whatever order the outputs report in: scales 1, 3 and 2 give 3. The clamp
    // holds each reported factor within 1 to 8.
    offer.largestScale = std::max(offer.largestScale, std::clamp(factor, 1, 8));
}
void outputName(void*, wl_output*, const char*) {}

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
    auto& probe = *static_cast<Probe*>(data);
    const std::string_view kind(interface);
    if (kind == layershell::kShellName) {
        probe.offer.layerShell = true;
    } else if (kind == wl_output_interface.name && version >= 2) {
        auto* output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        // Version 2, bound above, is the first with the scale event. The name and description
        // events came with version 4, so outputName only fills their two slots.
        static const wl_output_listener listener{outputGeometry, outputMode, outputDone,
                                                 outputScale,    outputName, outputName};
        wl_output_add_listener(output, &listener, &probe);
        probe.outputs.push_back(output);
    }
}

void globalRemove(void*, wl_registry*, std::uint32_t) {}

} // namespace

const char* panelHostName(PanelHost host) {
    switch (host) {
    case PanelHost::Layer:
        return "layer-surface";
    case PanelHost::NativeWindow:
        return "wayland-window";
    case PanelHost::XWayland:
        return "xwayland";
    case PanelHost::Qt:
        break;
    }
    return "qt";
}

PanelHostChoice choosePanelHost(const SessionEnvironment& session, const CompositorOffer& offer,
                                bool x11Reachable) {
    if (!session.qtPlatform.empty() || !session.isWayland()) {
        return {};
    }
    if (offer.reached && offer.layerShell) {
        return {PanelHost::Layer, "wayland"};
    }
    const bool xwayland = !session.x11Display.empty() && x11Reachable;
    // At scale 2 the native window wins even if the X server answers; at scale 1 it is taken only
    // when XWayland cannot be used.
    if (offer.reached && (offer.largestScale > 1 || !xwayland)) {
        return {PanelHost::NativeWindow, "wayland"};
    }
    if (xwayland) {
        return {PanelHost::XWayland, "xcb"};
    }
    return {};
}

CompositorOffer askCompositor() {
    Probe probe;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        return probe.offer;
    }
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener{global, globalRemove};
    wl_registry_add_listener(registry, &listener, &probe);
    // Once for the globals, once more for the outputs' scales.
    probe.offer.reached = wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0;
    // The proxies go before the connection they belong to.
    for (wl_output* output : probe.outputs) {
        wl_output_destroy(output);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return probe.offer;
}

PanelHostChoice choosePanelHostForProcess() {
    const SessionEnvironment session = SessionEnvironment::fromProcess();
    if (!session.qtPlatform.empty() || !session.isWayland()) {
        g_choice = {};
        return g_choice;
    }
    g_offer = askCompositor();
    // The X server is asked only where its answer changes the choice.
    const bool needsX = !(g_offer.reached && (g_offer.layerShell || g_offer.largestScale > 1));
    // With needsX false the X server is not contacted. The false passed on then cannot change the
    // result, as choosePanelHost returns Layer or NativeWindow whatever X would answer.
    g_choice = choosePanelHost(session, g_offer, needsX && x11::displayAnswers(session.x11Display));
    return g_choice;
}

PanelHost panelHost() {
    return g_choice.host;
}

void logPanelHost() {
    const char* reason = "Qt's own choice of platform";
    switch (g_choice.host) {
    case PanelHost::Layer:
        reason = "the compositor offers a layer shell";
        break;
    case PanelHost::NativeWindow:
        // choosePanelHost reaches NativeWindow by two routes; a largest scale above 1 tells the
        // first from the second.
        reason = g_offer.largestScale > 1 ? "a scaled output and no layer shell"
                                          : "no layer shell and no XWayland";
        break;
    case PanelHost::XWayland:
        reason = "no layer shell, every output at scale 1";
        break;
    case PanelHost::Qt:
        break;
    }
    Logger::shell().info("Panel host %s: %s (largest output scale %d)",
                         panelHostName(g_choice.host), reason, g_offer.largestScale);
}

} // namespace berthline
