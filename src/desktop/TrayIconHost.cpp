/*
 * Names the tray kinds and makes the matching icon host, which the caller owns.
 */
#include "desktop/TrayIconHost.h"

#include "desktop/StatusNotifierItem.h"
#include "desktop/XEmbedTrayIcon.h"

namespace berthline {

const char* trayKindName(TrayKind kind) {
    switch (kind) {
    case TrayKind::StatusNotifier:
        return "StatusNotifier";
    case TrayKind::XEmbed:
        return "XEmbed";
    case TrayKind::None:
        break;
    }
    // Placed after the switch, so a value outside the enumeration gets a name too.
    return "none";
}

std::unique_ptr<TrayIconHost> makeTrayIconHost(TrayKind kind, QMenu* menu) {
    if (kind == TrayKind::StatusNotifier) {
        return std::make_unique<StatusNotifierItem>(menu);
    }
    return std::make_unique<XEmbedTrayIcon>(menu);
}

} // namespace berthline
