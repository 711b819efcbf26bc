#pragma once

#include "desktop/WaylandPanelPlacement.h"

#include <QPointer>

#include <memory>

namespace berthline {

class LayerPanelSurface;

// Wayland with a layer shell (KDE Plasma, sway and the other wlroots
// compositors): the panel hangs from the icon on a layer surface, drawn at
// the output's own scale (see LayerPanelSurface). The panel's window is
// made with the surface's render control and never shown; the placement
// draws it, places it under (or above) the icon in the output's
// coordinates, in the room the bars leave, and hears of clicks elsewhere.
// A panel first shown standalone stays an ordinary Wayland window.
class LayerSurfacePanelPlacement final : public WaylandPanelPlacement {
public:
    LayerSurfacePanelPlacement();
    ~LayerSurfacePanelPlacement() override;

    const char* name() const override { return "Wayland layer shell"; }
    int heightLimit(bool attached, const QRect& trayIcon, QPoint pointer, const QRect& available,
                    const QMargins& frame) const override;
    void hidden() override;

    QQuickRenderControl* renderControl(bool attached) override;
    void adopt(QQuickWindow& window) override;
    bool drawsWindow() const override;
    bool showDrawn(const QRect& trayIcon, QPoint pointer) override;
    void placeDrawn(const QRect& trayIcon, QPoint pointer) override;
    bool drawnVisible() const override;
    QQuickRenderControl* tooltipRenderControl() override;
    bool showTooltip(QQuickWindow& tooltip, const QRectF& anchor, const QRectF& bubble) override;
    void hideTooltip() override;
    bool showMenu(QMenu& menu) override;

private:
    // The drawn window's output, its origin and the room the bars leave on
    // it, in the output's coordinates.
    QRect outputGeometry() const;
    QRect area(QPoint pointer) const;
    QPoint position(const QRect& trayIcon, QPoint pointer) const;

    std::unique_ptr<LayerPanelSurface> _surface;
    QPointer<QQuickWindow> _window;
};

} // namespace berthline
