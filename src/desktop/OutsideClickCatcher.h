#pragma once

#include <QWindow>

class QScreen;

namespace berthline {

// A clear window over the whole screen, under the panel, that sees the
// click elsewhere which closes the panel on XWayland. There a Wayland
// compositor sends a click to the surface under the pointer and never to
// the X server when that is not an X window, so the panel's pointer grab
// sees no click outside it; over this window, every click is an X click.
class OutsideClickCatcher final : public QWindow {
    Q_OBJECT

public:
    OutsideClickCatcher();

    // Shows the window over all of `screen`, right under the window `below`.
    void cover(QScreen* screen, WId below);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void clearBackground();

    bool _cleared = false;
};

} // namespace berthline
