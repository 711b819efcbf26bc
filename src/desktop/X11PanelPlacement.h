#pragma once

#include "desktop/PanelPlacement.h"

namespace berthline {

// An X11 desktop: the panel is a frameless tool window that the program
// places under (or above) the tray icon; the window manager gives it the
// focus, and losing the focus closes it.
class X11PanelPlacement final : public PanelPlacement {
public:
    using PanelPlacement::PanelPlacement;

    const char* name() const override { return "X11"; }
};

} // namespace berthline
