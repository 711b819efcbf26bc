#include "desktop/XWaylandPanelPlacement.h"

#include "desktop/OutsideClickCatcher.h"

#include <QWindow>

namespace berthline {

XWaylandPanelPlacement::XWaylandPanelPlacement() = default;

XWaylandPanelPlacement::~XWaylandPanelPlacement() = default;

Qt::WindowFlags XWaylandPanelPlacement::attachedFlags() const {
    // Override-redirect: such a window gets the keyboard when it is not typed
    // as a menu or a utility window (the panel is neither), and sees clicks
    // elsewhere through its pointer grab.
    return Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
           Qt::WindowStaysOnTopHint;
}

void XWaylandPanelPlacement::shown(QWindow& panel) {
    if (!_catcher) {
        _catcher = std::make_unique<OutsideClickCatcher>();
        connect(_catcher.get(), &OutsideClickCatcher::clicked, this,
                &PanelPlacement::clickedOutside);
    }
    // Stacked under the panel, which keeps its clicks.
    _catcher->cover(panel.screen(), panel.winId());
}

void XWaylandPanelPlacement::hidden() {
    if (_catcher) {
        _catcher->hide();
    }
}

} // namespace berthline
