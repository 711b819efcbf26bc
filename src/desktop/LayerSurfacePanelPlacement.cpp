/*
 * Chooses whether the panel is drawn on a layer surface, and converts global screen coordinates to
 * the output's own before they reach LayerPanelSurface. renderControl() has to come first, to make
 * the connection, and adopt() then hands over the window created with that control. Until both
 * have happened drawsWindow() is false, and the drawing calls decline or fall back on the plain
 * Wayland placement.
 */
#include "desktop/LayerSurfacePanelPlacement.h"

#include "base/Logger.h"
#include "desktop/LayerPanelSurface.h"
#include "desktop/PanelGeometry.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace berthline {

LayerSurfacePanelPlacement::LayerSurfacePanelPlacement() = default;

// Defined here, where LayerPanelSurface is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
LayerSurfacePanelPlacement::~LayerSurfacePanelPlacement() = default;

// Null tells the caller there is no layer surface to draw on. A failed connection is tried again
// at the next attached call, while a successful one is kept and its signals are connected once.
QQuickRenderControl* LayerSurfacePanelPlacement::renderControl(bool attached) {
    // A standalone panel is an ordinary window, and stays one.
    if (attached && !_surface) {
        _surface = LayerPanelSurface::connectToCompositor();
        if (_surface) {
            connect(_surface.get(), &LayerPanelSurface::outsideClicked, this,
                    &PanelPlacement::clickedOutside);
            connect(_surface.get(), &LayerPanelSurface::frameShown, this,
                    &PanelPlacement::frameDrawn);
        }
    }
    return _surface ? _surface->renderControl() : nullptr;
}

void LayerSurfacePanelPlacement::adopt(QQuickWindow& window) {
    if (!_surface) {
        return;
    }
    _window = &window;
    _surface->setWindow(&window);
}

// _window is a QPointer, so this turns false again by itself when the window is deleted.
bool LayerSurfacePanelPlacement::drawsWindow() const {
    return _surface && _window;
}

// Falls back on the primary screen while the window has none, and on an empty rectangle without
// any screen.
QRect LayerSurfacePanelPlacement::outputGeometry() const {
    QScreen* screen =
        _window && _window->screen() ? _window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// With an output at (1920, 0), a pointer at (2000, 10) becomes (80, 10).
QRect LayerSurfacePanelPlacement::area(QPoint pointer) const {
    const QRect output = outputGeometry();
    return layerWorkArea(output.size(), _workArea, pointer - output.topLeft());
}

// An invalid icon rectangle is passed on as an empty one and not translated, so that
// panelPosition() can tell that the icon's place is unknown.
QPoint LayerSurfacePanelPlacement::position(const QRect& trayIcon, QPoint pointer) const {
    const QPoint origin = outputGeometry().topLeft();
    return panelPosition(trayIcon.isValid() ? trayIcon.translated(-origin) : QRect(),
                         pointer - origin, area(pointer), _window ? _window->size() : QSize());
}

// The available area and the frame margins matter only to the fallback; the drawn panel is
// measured against area() instead.
int LayerSurfacePanelPlacement::heightLimit(bool attached, const QRect& trayIcon, QPoint pointer,
                                            const QRect& available, const QMargins& frame) const {
    if (!drawsWindow()) {
        return WaylandPanelPlacement::heightLimit(attached, trayIcon, pointer, available, frame);
    }
    // On the layer surface, in the output's coordinates: the room between
    // the icon and the far edge of what the bars leave.
    const QPoint origin = outputGeometry().topLeft();
    return panelMaximumHeight(trayIcon.isValid() ? trayIcon.translated(-origin) : QRect(),
                              pointer - origin, area(pointer));
}

// A panel already open counts as shown and is not moved; placeDrawn() does that.
bool LayerSurfacePanelPlacement::showDrawn(const QRect& trayIcon, QPoint pointer) {
    if (!drawsWindow()) {
        return false;
    }
    if (_surface->isOpen()) {
        return true;
    }
    if (!_surface->open(position(trayIcon, pointer))) {
        Logger::shell().error("The panel cannot be shown on the layer shell");
        return false;
    }
    return true;
}

// Can be called freely, since move() ignores a closed panel and an unchanged position.
void LayerSurfacePanelPlacement::placeDrawn(const QRect& trayIcon, QPoint pointer) {
    if (drawsWindow()) {
        _surface->move(position(trayIcon, pointer));
    }
}

bool LayerSurfacePanelPlacement::drawnVisible() const {
    return drawsWindow() && _surface->isOpen();
}

// Tests only _surface, so the layer surface is closed even if the window has already been deleted.
void LayerSurfacePanelPlacement::hidden() {
    if (_surface) {
        _surface->close();
    }
}

QQuickRenderControl* LayerSurfacePanelPlacement::tooltipRenderControl() {
    return drawsWindow() ? _surface->tooltipRenderControl() : nullptr;
}

bool LayerSurfacePanelPlacement::showTooltip(QQuickWindow& tooltip, const QRectF& anchor,
                                             const QRectF& bubble) {
    if (!drawsWindow()) {
        return false;
    }
    _surface->showTooltip(tooltip, anchor, bubble);
    return true;
}

void LayerSurfacePanelPlacement::hideTooltip() {
    if (_surface) {
        _surface->hideTooltip();
    }
}

// False when the window is not drawn here or the surface could not present the menu.
bool LayerSurfacePanelPlacement::showMenu(QMenu& menu) {
    return drawsWindow() && _surface->presentMenu(menu);
}

} // namespace berthline
