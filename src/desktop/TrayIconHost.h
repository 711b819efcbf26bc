#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>

class QMenu;

namespace berthline {

// Which tray protocol the desktop speaks: StatusNotifier (a watcher on the
// session bus: KDE Plasma, GNOME's AppIndicator extension, swaybar, waybar)
// or XEmbed (an X11 tray selection owner: trayer, older panels).
enum class TrayKind { None, StatusNotifier, XEmbed };

const char* trayKindName(TrayKind kind);

// The icon in the tray, whichever protocol puts it there. The tray item
// chooses one when it is made and keeps it; each protocol lives in its own
// class behind this one.
class TrayIconHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void setIcon(const QIcon& icon) = 0;
    virtual QIcon icon() const = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual QString toolTip() const = 0;
    virtual void show() = 0;
    virtual bool isVisible() const = 0;
    // The icon's place on screen; empty where the tray does not say.
    virtual QRect geometry() const = 0;

signals:
    // A primary click on the icon. `point` is where the tray says the click
    // was, or the pointer's position where it does not say.
    void activated(QRect iconGeometry, QPoint point);
};

// The host for `kind` (XEmbed for None, where only Qt's own tray can wait
// for a tray to appear), showing `menu` on a right click.
std::unique_ptr<TrayIconHost> makeTrayIconHost(TrayKind kind, QMenu* menu);

} // namespace berthline
