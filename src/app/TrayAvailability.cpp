/*
 * Finds the running tray by asking the session bus first and the X server second. The bus answer
 * settles it when positive; the X11 selections are looked up only when no StatusNotifier host is
 * there.
 */
#include "app/TrayAvailability.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace berthline {

namespace {

bool statusNotifierHostPresent() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    // An error reply yields false here, so a failed query counts as no watcher.
    if (!bus.interface()->isServiceRegistered(watcher).value()) {
        return false;
    }
    // A watcher on the bus is not enough: it can run with no host attached to draw the icons, so
    // its property decides.
    QDBusInterface iface(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return iface.isValid() && iface.property("IsStatusNotifierHostRegistered").toBool();
}

bool xembedTrayPresent() {
    // Null when Qt runs on another platform plugin, such as Wayland; there is then no X connection
    // to ask.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        return false;
    }
    xcb_connection_t* c = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int screens = xcb_setup_roots_length(setup);
    for (int screen = 0; screen < screens; ++screen) {
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
        // The 1 means "only if it exists": a name that no client has interned gives XCB_ATOM_NONE,
        // and the lookup does not create it.
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str());
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
        if (!atom || atom->atom == XCB_ATOM_NONE) {
            continue;
        }
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr),
            &std::free);
        if (owner && owner->owner != XCB_WINDOW_NONE) {
            return true;
        }
    }
    return false;
}

} // namespace

TrayKind availableTray() {
    if (statusNotifierHostPresent()) {
        return TrayKind::StatusNotifier;
    }
    return xembedTrayPresent() ? TrayKind::XEmbed : TrayKind::None;
}

} // namespace berthline
