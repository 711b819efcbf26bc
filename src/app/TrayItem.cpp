#include "app/TrayItem.h"

#include "base/Logger.h"
#include "base/Preferences.h"
#include "desktop/AppIdentity.h"
#include "desktop/DisplaySession.h"
#include "store/PortStore.h"
#include "store/ServerNotifier.h"
#include "ui/platform/StartAtLogin.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>

namespace berthline {

TrayItem::TrayItem(PortStore& store, TrayKind kind, QObject* parent)
    : QObject(parent)
    , _store(store)
    , _menu(std::make_unique<QMenu>())
    , _startAtLogin(std::make_unique<StartAtLogin>())
    , _kind(kind)
    , _icon(makeTrayIconHost(kind, _menu.get())) {
    // The right-click menu: what a tray user looks for when the panel is not
    // the thing they want.
    QAction* open = _menu->addAction(QStringLiteral("Open Berthline"));
    _menu->addSeparator();
    _startAtLoginAction = _menu->addAction(QStringLiteral("Start at Login"));
    _startAtLoginAction->setCheckable(true);
    _notifyOnStopAction = _menu->addAction(QStringLiteral("Notify When a Server Stops"));
    _notifyOnStopAction->setCheckable(true);
    _notifyOnStartAction = _menu->addAction(QStringLiteral("Notify When a Server Starts"));
    _notifyOnStartAction->setCheckable(true);
    _menu->addSeparator();
    QAction* quit = _menu->addAction(QStringLiteral("Quit Berthline"));
    connect(open, &QAction::triggered, this, [this] {
        // A Wayland client learns nothing of a pointer over other surfaces:
        // the panel goes where the icon was last clicked.
        emit clicked(geometry(), runsOnWayland() && _lastClick ? *_lastClick : QCursor::pos());
    });
    connect(quit, &QAction::triggered, this, &TrayItem::quitRequested);
    // The entry may have been changed elsewhere (a desktop's startup
    // settings, another copy of Berthline) since the menu was last open.
    connect(_menu.get(), &QMenu::aboutToShow, _startAtLogin.get(), &StartAtLogin::refresh);
    connect(_startAtLogin.get(), &StartAtLogin::stateChanged, this, &TrayItem::showStartAtLogin);
    connect(_startAtLoginAction, &QAction::triggered, this, [this](bool checked) {
        _startAtLogin->setEnabled(checked);
        // The press has already flipped the check mark; it shows the file's
        // state, whether or not the change went through.
        showStartAtLogin();
    });
    showStartAtLogin();
    // The settings file may have been edited since the menu was last open.
    connect(_menu.get(), &QMenu::aboutToShow, this, &TrayItem::showNotificationSettings);
    const auto toggles = {std::pair{_notifyOnStopAction, PreferenceKeys::notifyOnStop},
                          std::pair{_notifyOnStartAction, PreferenceKeys::notifyOnStart}};
    for (const auto& [action, key] : toggles) {
        connect(action, &QAction::triggered, this, [this, key = key](bool checked) {
            if (!preferences()->setBoolValue(key, checked)) {
                Logger::shell().error("Could not save the setting %s", key);
            }
            showNotificationSettings();
        });
    }
    showNotificationSettings();
    connect(_icon.get(), &TrayIconHost::activated, this, [this](QRect icon, QPoint pointer) {
        _lastClick = pointer;
        emit clicked(icon, pointer);
    });
    connect(&_store, &PortStore::entriesChanged, this, [this] { update(false); });
    connect(&_store, &PortStore::lastErrorChanged, this, [this] { update(false); });
    // The count is written in the user's locale and follows its changes.
    QCoreApplication::instance()->installEventFilter(this);
    update(true);
}

TrayItem::~TrayItem() {
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void TrayItem::show() {
    _icon->show();
    if (!_everShown) {
        _everShown = true;
        emit firstShown();
    }
}

bool TrayItem::isShown() const {
    return _icon->isVisible();
}

QRect TrayItem::geometry() const {
    return _icon->geometry();
}

QIcon TrayItem::icon() const {
    return _icon->icon();
}

QString TrayItem::toolTip() const {
    return _icon->toolTip();
}

bool TrayItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange) {
        update(true);
    }
    return QObject::eventFilter(watched, event);
}

void TrayItem::showStartAtLogin() {
    _startAtLoginAction->setChecked(_startAtLogin->enabled());
    _startAtLoginAction->setEnabled(_startAtLogin->changeable());
}

void TrayItem::showNotificationSettings() {
    _notifyOnStopAction->setChecked(ServerNotifier::notifyOnStop());
    _notifyOnStartAction->setChecked(ServerNotifier::notifyOnStart());
}

void TrayItem::update(bool force) {
    TrayIconState state;
    state.count = static_cast<int>(_store.entries().size());
    state.errorText = _store.lastErrorText();
    // The store notifies `lastError` after every scan, even when it is the
    // same; only a real change costs a redraw.
    if (_drawn && !force && state == _shown) {
        return;
    }
    _shown = state;
    _drawn = true;
    const QLocale locale;
    _icon->setIcon(makeTrayIcon(state, locale));
    _icon->setToolTip(trayToolTip(state, locale));
    Logger::shell().debug("Tray shows %d (%s)", state.count,
                          state.hasError() ? "with error" : "no error");
}

} // namespace berthline
