#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace berthline {

// Space between the tray icon (or the pointer) and the panel's edge.
inline constexpr int kPanelGap = 4;
// The tray icon the pointer stands for when the tray does not say where its
// icon is.
inline constexpr int kPointerIconSize = 24;

// Where the panel's top-left corner goes. With a valid tray icon geometry the
// panel hangs centred under the icon, or stands above it when the icon lies in
// the lower half of the screen; without one (StatusNotifier trays report
// none) the same rule uses a tray-icon-sized square around the pointer's
// position at the click. Either way
// the panel is then kept wholly inside `available`, the work area of the
// screen under the pointer; a panel larger than that area keeps its top-left
// corner on screen.
QPoint panelPosition(const QRect& trayIcon, QPoint pointer, const QRect& available, QSize panel);

// The tallest the panel may be when panelPosition places it: the height of
// `available` on the side where the panel opens (below the icon, or above it
// for an icon in the lower half), from the gap next to the icon to the far
// edge. A panel no taller than this covers neither the icon nor the tray bar
// and lies wholly inside `available`. Without a valid work area there is no
// limit: -1.
int panelMaximumHeight(const QRect& trayIcon, QPoint pointer, const QRect& available);

} // namespace berthline
