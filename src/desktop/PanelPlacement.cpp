#include "desktop/PanelPlacement.h"

#include "base/Logger.h"
#include "desktop/LayerSurfacePanelPlacement.h"
#include "desktop/PanelGeometry.h"
#include "desktop/PanelHostChoice.h"
#include "desktop/WaylandPanelPlacement.h"
#include "desktop/X11PanelPlacement.h"
#include "desktop/XWaylandPanelPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace berthline {

std::unique_ptr<PanelPlacement> PanelPlacement::forDisplay(DisplayKind kind) {
    std::unique_ptr<PanelPlacement> placement;
    switch (kind) {
    case DisplayKind::XWayland:
        placement = std::make_unique<XWaylandPanelPlacement>();
        break;
    case DisplayKind::Wayland:
        // Where the compositor has a layer shell (asked at start, before Qt
        // connected), the panel hangs from the icon on a layer surface.
        if (panelHost() == PanelHost::Layer) {
            placement = std::make_unique<LayerSurfacePanelPlacement>();
        } else {
            placement = std::make_unique<WaylandPanelPlacement>();
        }
        break;
    case DisplayKind::X11:
    case DisplayKind::Other:
        placement = std::make_unique<X11PanelPlacement>();
        break;
    }
    Logger::shell().debug("Panel placed as on %s", placement->name());
    return placement;
}

std::unique_ptr<PanelPlacement> PanelPlacement::forThisDisplay() {
    return forDisplay(displayKind());
}

Qt::WindowFlags PanelPlacement::attachedFlags() const {
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

QScreen* PanelPlacement::screen(QPoint pointer, const QWindow& /*window*/) const {
    QScreen* screen = QGuiApplication::screenAt(pointer);
    return screen ? screen : QGuiApplication::primaryScreen();
}

int PanelPlacement::heightLimit(bool attached, const QRect& trayIcon, QPoint pointer,
                                const QRect& available, const QMargins& frame) const {
    // Hanging from the tray icon, the panel fits in the room between the
    // icon and the far edge of the work area, so neither the icon nor the
    // bar is covered. Standalone, it fits in the work area with the frame
    // around it.
    if (attached) {
        return panelMaximumHeight(trayIcon, pointer, available);
    }
    if (!available.isValid()) {
        return -1;
    }
    return std::max(0, available.height() - frame.top() - frame.bottom());
}

} // namespace berthline
