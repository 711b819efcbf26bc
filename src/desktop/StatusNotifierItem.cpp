/*
 * Serves the tray icon on the session bus and answers what hosts ask of it. show() claims the bus
 * name, serves the item and its menu, and only then tells the watcher, so that a host can read the
 * item as soon as it hears of it. Icon and tooltip are stored first and announced by signals that
 * carry no data, upon which hosts read the property again. Clicks come in through the adaptor and
 * leave as activated() or as the menu, which is shown by whichever means the display session
 * allows.
 */
#include "desktop/StatusNotifierItem.h"

#include "base/Logger.h"
#include "desktop/AppIdentity.h"
#include "desktop/DbusMenuExporter.h"
#include "desktop/DisplaySession.h"
#include "desktop/LayerMenu.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QtEndian>

#include <utility>

namespace berthline {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");

// Hosts that know no point send (0, 0); the pointer is the best guess then.
QPoint clickPoint(QPoint fromHost) {
    // isNull() holds only when both coordinates are 0, so a point such as (0, 40) at the screen's
    // edge is kept.
    return fromHost.isNull() ? QCursor::pos() : fromHost;
}

} // namespace

StatusNotifierPixmap toStatusNotifierPixmap(const QImage& image) {
    // The conversion undoes any premultiplied alpha and fixes four bytes to a pixel, which the
    // copy below counts on.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    StatusNotifierPixmap pixmap{argb.width(), argb.height(), QByteArray()};
    // Widened before multiplying so that the product is not worked out in int; a 22 by 22 image
    // takes 1936 bytes.
    pixmap.argb.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
    char* out = pixmap.argb.data();
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // Each pixel is a number in the machine's own order; 0xFF102030 is written as the
            // bytes FF 10 20 30 on any machine.
            qToBigEndian(line[x], out);
            out += 4;
        }
    }
    return pixmap;
}

StatusNotifierItem::StatusNotifierItem(QMenu* menu, QDBusConnection bus, QObject* parent)
    : TrayIconHost(parent)
    , _bus(std::move(bus))
    , _menu(menu) {
    registerStatusNotifierTypes();
    _adaptor = new StatusNotifierAdaptor(this);
    if (_menu) {
        // Without a menu there is no exporter, and menuPath() stays at "/".
        _menuExporter = new DbusMenuExporter(_menu, this);
    }
    // Process 4321 asks for org.kde.StatusNotifierItem-4321-1; the last number is fixed, so the
    // name tells processes apart, not items within one.
    _serviceName =
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
}

StatusNotifierItem::~StatusNotifierItem() {
    // The flags make this undo just what show() brought about, also when the menu could not be
    // served.
    if (_menuOnBus) {
        _bus.unregisterObject(kMenuPath);
    }
    if (_onBus) {
        _bus.unregisterObject(kItemPath);
        _bus.unregisterService(_serviceName);
    }
}

QString StatusNotifierItem::itemId() const {
    return QString::fromLatin1(kAppId);
}

QString StatusNotifierItem::title() const {
    return QString::fromLatin1(kAppName);
}

QDBusObjectPath StatusNotifierItem::menuPath() const {
    return QDBusObjectPath(_menuOnBus ? kMenuPath : QStringLiteral("/"));
}

void StatusNotifierItem::setIcon(const QIcon& icon) {
    _icon = icon;
    _pixmaps.clear();
    for (const int size : kIconSizes) {
        // The ratio of 1.0 keeps the size in real pixels: 22 asks for 22 pixels, whatever the
        // screen's scale.
        const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
        if (!image.isNull()) {
            _pixmaps.append(toStatusNotifierPixmap(image));
        }
    }
    // The pixmaps are complete by now, as the host reads them in answer to the signal. Before
    // show() nobody is listening, and the icon is simply there for the first read.
    if (_onBus) {
        emit _adaptor->NewIcon();
    }
}

void StatusNotifierItem::setToolTip(const QString& text) {
    _toolTip = text;
    if (_onBus) {
        emit _adaptor->NewToolTip();
    }
}

void StatusNotifierItem::show() {
    // Set only once the item is served, so a call after a failed attempt tries again.
    if (_onBus) {
        return;
    }
    QDBusConnection& bus = _bus;
    if (!bus.isConnected()) {
        Logger::shell().error("No session bus: the tray item cannot be shown");
        return;
    }
    if (!bus.registerService(_serviceName) ||
        !bus.registerObject(kItemPath, this, QDBusConnection::ExportAdaptors)) {
        Logger::shell().error("Could not serve the tray item on the session bus: %s",
                              qPrintable(bus.lastError().message()));
        return;
    }
    _onBus = true;
    // Desktops that draw the menu themselves read it from here and place it
    // at the icon; the others call ContextMenu, which works without it.
    if (_menuExporter) {
        // A failure here is not fatal: the item stays up and menuPath() answers "/".
        _menuOnBus =
            bus.registerObject(kMenuPath, _menuExporter, QDBusConnection::ExportScriptableContents);
        if (!_menuOnBus) {
            Logger::shell().error("Could not serve the tray menu on the session bus: %s",
                                  qPrintable(bus.lastError().message()));
        }
    }
    // A desktop panel that restarts brings a new watcher, which knows no
    // items until they register again.
    _watcherWatch = new QDBusServiceWatcher(kWatcherService, bus,
                                            QDBusServiceWatcher::WatchForRegistration, this);
    connect(_watcherWatch, &QDBusServiceWatcher::serviceRegistered, this,
            &StatusNotifierItem::registerWithWatcher);
    // The watch tells only of watchers that appear from now on, so one already running is asked
    // directly.
    registerWithWatcher();
}

void StatusNotifierItem::registerWithWatcher() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << _serviceName;
    // Asynchronous, so a slow watcher does not hold up the interface. isVisible() turns true only
    // with a good reply, not when show() returns.
    auto* pending = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) {
            Logger::shell().error("The tray did not take the item: %s",
                                  qPrintable(w->error().message()));
            return;
        }
        _registered = true;
        Logger::shell().debug("Tray item registered as %s", qPrintable(_serviceName));
    });
}

void StatusNotifierItem::activate(QPoint point) {
    // The rectangle is empty because the protocol does not tell where the icon is; receivers have
    // the point alone to go by.
    emit activated(QRect(), clickPoint(point));
}

void StatusNotifierItem::showContextMenu(QPoint point) {
    // The QPointer turns null when the menu is deleted elsewhere, and the click is then ignored.
    if (!_menu) {
        return;
    }
    // The layer shell needs a real point from the host; without one, or when it fails, the menu
    // becomes a plain popup below.
    if (runsOnWayland() && !point.isNull() && showOnLayerShell(point)) {
        return;
    }
    if (runsOnWayland()) {
        // Nothing of ours is on screen to hang the menu from, so Wayland makes
        // it a window of its own: of fixed size, tiling compositors float it
        // rather than tile it over the screen.
        _menu->ensurePolished();
        _menu->setFixedSize(_menu->sizeHint());
    }
    _menu->popup(clickPoint(point));
}

bool StatusNotifierItem::showOnLayerShell(QPoint point) {
    if (!_layerMenuTried) {
        // Set before the attempt, so that a failure is remembered too and later clicks go straight
        // to the popup.
        _layerMenuTried = true;
        _layerMenu = LayerMenu::connectToCompositor();
    }
    if (!_layerMenu) {
        return false;
    }
    // The host gives the desktop's coordinates; the menu's surface covers
    // the one output the compositor puts it on.
    QPoint local = point;
    if (const QScreen* screen = QGuiApplication::screenAt(point)) {
        // With a screen that starts at (1920, 0), the point (2000, 30) becomes (80, 30). A point
        // on no screen is passed as it is.
        local -= screen->geometry().topLeft();
    }
    return _layerMenu->popup(_menu, local);
}

} // namespace berthline
