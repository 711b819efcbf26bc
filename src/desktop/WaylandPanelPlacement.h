#pragma once

#include "desktop/PanelPlacement.h"

#include <QSize>

#include <optional>

namespace berthline {

// Wayland itself. A client cannot place its windows: the compositor puts the
// panel on a screen of its choosing, and the pointer's position is not known.
// The window's size is fixed, so tiling compositors float it rather than
// tile it. The screen's available geometry is the whole output; the room the
// bars leave is asked of the compositor through a layer surface, where it
// has a layer shell.
class WaylandPanelPlacement : public PanelPlacement {
public:
    using PanelPlacement::PanelPlacement;

    const char* name() const override { return "Wayland"; }
    bool pinsSize() const override { return true; }
    bool placesWindow() const override { return false; }
    QScreen* screen(QPoint pointer, const QWindow& window) const override;
    void refresh() override;
    int heightLimit(bool attached, const QRect& trayIcon, QPoint pointer, const QRect& available,
                    const QMargins& frame) const override;

protected:
    // The room the compositor's bars leave, asked at each showing.
    std::optional<QSize> _workArea;
};

} // namespace berthline
