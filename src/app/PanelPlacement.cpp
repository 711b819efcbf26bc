#include "app/PanelPlacement.h"

#include <algorithm>

namespace berthline {

QPoint panelPosition(const QRect& trayIcon, QPoint pointer, const QRect& available, QSize panel) {
    const bool useIcon = trayIcon.isValid() && !trayIcon.isEmpty();
    // Without the icon's geometry the pointer stands for an icon of a common
    // tray size centred on it, so the panel never covers the spot that was
    // clicked: a second click there still reaches the icon and closes it.
    const int half = kPointerIconSize / 2;
    const QRect anchor =
        useIcon ? trayIcon : QRect(pointer - QPoint(half, half), QSize(2 * half + 1, 2 * half + 1));

    // Above when the anchor sits in the lower half of the work area (a bottom
    // panel), below otherwise.
    const bool above = anchor.center().y() > available.center().y();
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
