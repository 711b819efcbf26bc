#include "app/OutsideClickCatcher.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSurfaceFormat>

namespace berthline {

OutsideClickCatcher::OutsideClickCatcher() {
    // Override-redirect, so that the compositor neither places nor tiles it;
    // with an alpha channel, so that the desktop shows through.
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
             Qt::WindowDoesNotAcceptFocus);
    QSurfaceFormat clear = format();
    clear.setAlphaBufferSize(8);
    setFormat(clear);
}

void OutsideClickCatcher::cover(QScreen* screen) {
    if (screen == nullptr) {
        return;
    }
    setScreen(screen);
    setGeometry(screen->geometry());
    show();
}

void OutsideClickCatcher::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(), size()), Qt::transparent);
}

void OutsideClickCatcher::mousePressEvent(QMouseEvent* event) {
    event->accept();
    emit clicked();
}

} // namespace berthline
