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

} // namespace berthline
