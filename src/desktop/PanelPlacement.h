#pragma once

#include "desktop/DisplaySession.h"

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <memory>

class QMenu;
class QQuickRenderControl;
class QQuickWindow;
class QRectF;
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

    // Where the placement draws the panel's scene itself rather than the
    // window system (on a layer surface): the render control the panel's
    // window is to be made with, asked once before it is made, with whether
    // that first showing hangs from the icon. Null for a window shown as it
    // is, and then the placement draws nothing.
    virtual QQuickRenderControl* renderControl(bool /*attached*/) { return nullptr; }
    // The window made with renderControl(), which the placement draws from
    // now on and which must outlive it or tell it so by its destruction.
    virtual void adopt(QQuickWindow& /*window*/) {}
    // Whether the placement draws the panel's window (it adopted one).
    virtual bool drawsWindow() const { return false; }
    // While it draws the window: shows it at the tray icon or the pointer
    // (false when it cannot), places it again after a change of size, and
    // whether it is on screen. hidden() takes it away.
    virtual bool showDrawn(const QRect& /*trayIcon*/, QPoint /*pointer*/) { return false; }
    virtual void placeDrawn(const QRect& /*trayIcon*/, QPoint /*pointer*/) {}
    virtual bool drawnVisible() const { return false; }
    // The drawn window's tooltip and a row's menu, drawn with it; false
    // where the placement does not, and Qt shows them as usual. The
    // tooltip's scene is made with tooltipRenderControl() (null where the
    // placement draws none), its window the size of the scene, `bubble` the
    // bubble's part of it; it goes centred under `anchor`.
    virtual QQuickRenderControl* tooltipRenderControl() { return nullptr; }
    virtual bool showTooltip(QQuickWindow& /*tooltip*/, const QRectF& /*anchor*/,
                             const QRectF& /*bubble*/) {
        return false;
    }
    virtual void hideTooltip() {}
    virtual bool showMenu(QMenu& /*menu*/) { return false; }

signals:
    // A click elsewhere on the screen, which closes the attached panel.
    void clickedOutside();
    // A frame of the drawn window reached the screen.
    void frameDrawn();
};

} // namespace berthline
