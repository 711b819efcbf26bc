#include "desktop/LayerPanelSurface.h"

#include <algorithm>

// The layer panel's arithmetic, apart from any connection: the room the bars
// leave. The keys as Qt names them are in XkbKeyboard.cpp.

namespace berthline {

QRect layerWorkArea(QSize output, std::optional<QSize> free, QPoint pointer) {
    if (!output.isValid() || output.isEmpty()) {
        return {};
    }
    if (!free || free->isEmpty()) {
        return QRect(QPoint(0, 0), output);
    }
    const int width = std::min(free->width(), output.width());
    const int height = std::min(free->height(), output.height());
    // The bars' room is on the side of the click: a bar at the top leaves
    // the room under it, one at the bottom the room over it.
    const int x = pointer.x() < output.width() / 2 ? output.width() - width : 0;
    const int y = pointer.y() < output.height() / 2 ? output.height() - height : 0;
    return QRect(x, y, width, height);
}

} // namespace berthline
