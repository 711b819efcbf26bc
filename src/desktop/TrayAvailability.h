#pragma once

#include "desktop/TrayIconHost.h"

namespace berthline {

// Which tray host runs now: a StatusNotifier host on the session bus (KDE
// Plasma, GNOME's AppIndicator extension, swaybar, waybar), else an XEmbed
// tray owning the X11 tray selection, else none. Where both run, the
// StatusNotifier host wins: only it passes the click point on.
//
// Asked directly rather than through QSystemTrayIcon::isSystemTrayAvailable():
// Qt decides once per process, on its first tray question, whether it will
// use the StatusNotifier protocol, so asking it while no tray runs would pin
// it to XEmbed and a StatusNotifier host appearing later would never be used.
// Ask this first, and only make the tray item once it names a tray.
TrayKind availableTray();

} // namespace berthline
