#pragma once

#include "desktop/DisplaySession.h"

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <memory>

class QScreen;
class QWindow;

namespace berthline {

// How the panel's window behaves on one desktop: its flags, whether it
// places itself, how tall it may be, whether it grabs the input and sees
// clicks elsewhere. One implementation per desktop (X11, XWayland, Wayland),
// each in its own file, chosen once at start from the display session; the
// panel window asks this and nothing else about the desktop. Tests drive the
// window through a placement of their own.
class PanelPlacement : public QObject {
    Q_OBJECT

public:
    // The placement for `kind`; another platform (offscreen) behaves as X11.
    static std::unique_ptr<PanelPlacement> forDisplay(DisplayKind kind);
    // The placement for the display the application runs on.
    static std::unique_ptr<PanelPlacement> forThisDisplay();

    using QObject::QObject;

    // The placement's name, for the log.
    virtual const char* name() const = 0;

    // The flags of the panel hanging from the tray icon.
    virtual Qt::WindowFlags attachedFlags() const;

    // Whether the window's size is pinned to its content's.
    virtual bool pinsSize() const { return false; }

    // Whether the program positions its window itself.
    virtual bool placesWindow() const { return true; }

    // Whether the attached panel holds the keyboard and pointer grabs, and
    // so sees keys and clicks elsewhere through them.
    virtual bool grabsInput() const { return false; }

    // The screen the panel goes on: the one under `pointer`, else the
    // primary screen.
    virtual QScreen* screen(QPoint pointer, const QWindow& window) const;

    // Asked before a showing: what the placement learns of the desktop anew.
    virtual void refresh() {}

    // The tallest the panel may be, -1 for no limit: hanging from the tray
    // icon, the room between the icon and the far edge of `available`; else
    // `available` less the window's frame.
    virtual int heightLimit(bool attached, const QRect& trayIcon, QPoint pointer,
                            const QRect& available, const QMargins& frame) const;

    // The attached panel is on screen, or has gone.
    virtual void shown(QWindow& /*panel*/) {}
    virtual void hidden() {}

signals:
    // A click elsewhere on the screen, which closes the attached panel.
    void clickedOutside();
};

} // namespace berthline
