#pragma once

#include "desktop/StatusNotifierAdaptor.h"
#include "desktop/TrayIconHost.h"

#include <QDBusConnection>
#include <QPointer>

#include <memory>

class QDBusServiceWatcher;

namespace berthline {

class LayerMenu;
class DbusMenuExporter;

// The tray icon as a StatusNotifierItem of our own on the session bus.
// Qt's tray item drops the point that a host passes with Activate(x, y);
// this one keeps it, so the panel can drop from the icon on any host, on
// X11 and on Wayland alike. It registers with the watcher when shown and
// again whenever a watcher (re)appears, as when the desktop's panel restarts.
class StatusNotifierItem final : public TrayIconHost {
    Q_OBJECT

public:
    // The icon sizes offered to hosts: they pick the nearest to their slot.
    static constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64};

    explicit StatusNotifierItem(QMenu* menu, QDBusConnection bus = QDBusConnection::sessionBus(),
                                QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    void setIcon(const QIcon& icon) override;
    QIcon icon() const override { return _icon; }
    void setToolTip(const QString& text) override;
    QString toolTip() const override { return _toolTip; }
    void show() override;
    bool isVisible() const override { return _registered; }
    QRect geometry() const override { return {}; }

    QString itemId() const;
    QString title() const;
    StatusNotifierPixmaps pixmaps() const { return _pixmaps; }
    // The bus name the item is served under.
    QString serviceName() const { return _serviceName; }
    // Where hosts that draw the menu themselves read it; "/" when it is not
    // served.
    QDBusObjectPath menuPath() const;

    // Calls from the host, with the point it gives (0, 0 when it gives none).
    void activate(QPoint point);
    void showContextMenu(QPoint point);

private:
    bool showOnLayerShell(QPoint point);
    void registerWithWatcher();

    QDBusConnection _bus;
    StatusNotifierAdaptor* _adaptor = nullptr;
    QPointer<QMenu> _menu;
    // The tray's menu on a Wayland desktop without XWayland; tried once.
    std::unique_ptr<LayerMenu> _layerMenu;
    bool _layerMenuTried = false;
    DbusMenuExporter* _menuExporter = nullptr;
    QDBusServiceWatcher* _watcherWatch = nullptr;
    QIcon _icon;
    StatusNotifierPixmaps _pixmaps;
    QString _toolTip;
    QString _serviceName;
    bool _onBus = false;
    bool _menuOnBus = false;
    bool _registered = false;
};

// `image` as StatusNotifier hosts want it: ARGB32, not premultiplied, each
// pixel's four bytes in network byte order (alpha first).
StatusNotifierPixmap toStatusNotifierPixmap(const QImage& image);

} // namespace berthline
