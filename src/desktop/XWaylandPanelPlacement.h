#pragma once

#include "desktop/PanelPlacement.h"

#include <memory>

namespace berthline {

class OutsideClickCatcher;

// XWayland in a Wayland session. The compositor places an X11 window where
// it likes unless it is override-redirect, as menus are, so the attached
// panel is one; the compositor then keeps the X input focus from it, so it
// grabs the keyboard and the pointer, and a clear window under it sees the
// click elsewhere. Its size is fixed, so tiling compositors float it.
class XWaylandPanelPlacement final : public PanelPlacement {
public:
    XWaylandPanelPlacement();
    ~XWaylandPanelPlacement() override;

    const char* name() const override { return "XWayland"; }
    Qt::WindowFlags attachedFlags() const override;
    bool pinsSize() const override { return true; }
    bool grabsInput() const override { return true; }
    void shown(QWindow& panel) override;
    void hidden() override;

private:
    std::unique_ptr<OutsideClickCatcher> _catcher;
};

} // namespace berthline
