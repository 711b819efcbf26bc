#include "app/OutsideClickCatcher.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSurfaceFormat>

#include <xcb/xcb.h>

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
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        x11 != nullptr && x11->connection() != nullptr && below != 0) {
        const quint32 values[] = {static_cast<quint32>(below), XCB_STACK_MODE_BELOW};
        xcb_configure_window(x11->connection(), static_cast<xcb_window_t>(winId()),
                             XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    }
    show();
}

void OutsideClickCatcher::clearBackground() {
    // Nothing is ever drawn here: the X server fills the window with its
    // background, a pixel of 0, which in the window's 32-bit visual is fully
    // clear. That spares a screen-sized image in this process and its upload
    // at every opening of the panel.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return;
    }
    xcb_connection_t* connection = x11->connection();
    const auto window = static_cast<xcb_window_t>(winId());
    const quint32 clearPixel = 0;
    xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXEL, &clearPixel);
    xcb_flush(connection);
    _cleared = true;
}

void OutsideClickCatcher::mousePressEvent(QMouseEvent* event) {
    event->accept();
    emit clicked();
}

} // namespace berthline
