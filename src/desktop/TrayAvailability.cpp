/*
 * Looks for a StatusNotifier host on the session bus first and for the owner of the X11 tray
 * second.
 */
#include "desktop/TrayAvailability.h"

#include "desktop/X11Helpers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>

namespace berthline {

namespace {

bool statusNotifierHostPresent() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    // A failed query yields false here, the same as no watcher.
    if (!bus.interface()->isServiceRegistered(watcher).value()) {
        return false;
    }
    QDBusInterface iface(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    // A watcher can run with no host to draw items, so its property decides; an unreadable one
    // counts as false.
    return iface.isValid() && iface.property("IsStatusNotifierHostRegistered").toBool();
}

} // namespace

TrayKind availableTray() {
    if (statusNotifierHostPresent()) {
        return TrayKind::StatusNotifier;
    }
    return x11::trayOwned() ? TrayKind::XEmbed : TrayKind::None;
}

} // namespace berthline
