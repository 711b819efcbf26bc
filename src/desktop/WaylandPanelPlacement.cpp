#include "desktop/WaylandPanelPlacement.h"

#include "base/Logger.h"
#include "desktop/WaylandWorkArea.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace berthline {

QScreen* WaylandPanelPlacement::screen(QPoint /*pointer*/, const QWindow& window) const {
    QScreen* screen = window.isVisible() ? window.screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

void WaylandPanelPlacement::refresh() {
    _workArea = waylandWorkArea();
    if (_workArea) {
        Logger::shell().debug("The compositor leaves %dx%d for windows", _workArea->width(),
                              _workArea->height());
    }
}

int WaylandPanelPlacement::heightLimit(bool /*attached*/, const QRect& /*trayIcon*/,
                                       QPoint /*pointer*/, const QRect& available,
                                       const QMargins& frame) const {
    // Attached or not, the compositor places the window: it fits in the
    // work area with the frame around it.
    if (!available.isValid()) {
        return -1;
    }
    const int room =
        _workArea ? std::min(_workArea->height(), available.height()) : available.height();
    return std::max(0, room - frame.top() - frame.bottom());
}

} // namespace berthline
