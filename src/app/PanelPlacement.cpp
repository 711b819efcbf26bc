#include "app/PanelPlacement.h"

#include <algorithm>

namespace berthline {

QPoint panelPosition(const QRect& trayIcon, QPoint pointer, const QRect& available, QSize panel) {
    const bool useIcon = trayIcon.isValid() && !trayIcon.isEmpty();
    const QRect anchor = useIcon ? trayIcon : QRect(pointer, QSize(1, 1));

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
