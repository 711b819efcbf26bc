#include "desktop/OutsideClickCatcher.h"

#include <QMouseEvent>
#include <QScreen>
#include <QSurfaceFormat>

#include "desktop/X11Helpers.h"

namespace berthline {

OutsideClickCatcher::OutsideClickCatcher() {
    // Override-redirect, so that the compositor neither places nor tiles it;
    // with an alpha channel, so that the desktop shows through.
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
             Qt::WindowDoesNotAcceptFocus);
    setSurfaceType(QSurface::RasterSurface);
    QSurfaceFormat clear = format();
    clear.setAlphaBufferSize(8);
    setFormat(clear);
}

void OutsideClickCatcher::cover(QScreen* screen, WId below) {
    if (screen == nullptr) {
        return;
    }
    setScreen(screen);
    setGeometry(screen->geometry());
    if (!_cleared) {
        clearBackground();
    }
    // An override-redirect window is mapped where it stands in the stack;
    // put it right under `below` first, as it is mapped after that window.
    if (below != 0) {
        x11::stackBelow(winId(), below);
    }
    show();
}

void OutsideClickCatcher::clearBackground() {
    // Nothing is ever drawn here: the X server fills the window with its
    // background, a pixel of 0, which in the window's 32-bit visual is fully
    // clear. That spares a screen-sized image in this process and its upload
    // at every opening of the panel.
    _cleared = x11::clearBackground(winId());
}

void OutsideClickCatcher::mousePressEvent(QMouseEvent* event) {
    event->accept();
    emit clicked();
}

} // namespace berthline
