#include "desktop/PanelGeometry.h"

#include <algorithm>

namespace berthline {

namespace {

// The rectangle the panel keeps clear of: the tray icon, or without its
// geometry an icon of a common tray size centred on the pointer, so the
// panel never covers the spot that was clicked: a second click there still
// reaches the icon and closes it.
QRect anchorOf(const QRect& trayIcon, QPoint pointer) {
    if (trayIcon.isValid() && !trayIcon.isEmpty()) {
        return trayIcon;
    }
    const int half = kPointerIconSize / 2;
    return {pointer - QPoint(half, half), QSize(2 * half + 1, 2 * half + 1)};
}

// Above when the anchor sits in the lower half of the work area (a bottom
// panel), below otherwise.
bool opensAbove(const QRect& anchor, const QRect& available) {
    return anchor.center().y() > available.center().y();
}

} // namespace

int panelMaximumHeight(const QRect& trayIcon, QPoint pointer, const QRect& available) {
    if (!available.isValid()) {
        return -1;
    }
    const QRect anchor = anchorOf(trayIcon, pointer);
    const int areaBottom = available.top() + available.height();
    const int room = opensAbove(anchor, available) ? anchor.top() - kPanelGap - available.top()
                                                   : areaBottom - (anchor.bottom() + 1 + kPanelGap);
    // An icon beyond the work area (a tray bar the area leaves out) leaves
    // all of it; one whose gap already reaches past it leaves nothing.
    return std::clamp(room, 0, available.height());
}

QPoint panelPosition(const QRect& trayIcon, QPoint pointer, const QRect& available, QSize panel) {
    const QRect anchor = anchorOf(trayIcon, pointer);
    const bool above = opensAbove(anchor, available);
    int x = anchor.center().x() - panel.width() / 2;
    int y = above ? anchor.top() - kPanelGap - panel.height() : anchor.bottom() + 1 + kPanelGap;

    if (available.isValid()) {
        // Right and bottom edges first, so that an oversized panel ends up with
        // its top-left corner (its header) on screen.
        x = std::min(x, available.left() + available.width() - panel.width());
        x = std::max(x, available.left());
        y = std::min(y, available.top() + available.height() - panel.height());
        y = std::max(y, available.top());
    }
    return {x, y};
}

} // namespace berthline
