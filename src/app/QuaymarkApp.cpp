#include "app/QuaymarkApp.h"

#include "app/LaunchInstallOffer.h"
#include "app/SingleInstance.h"
#include "app/TrayItem.h"
#include "base/Logger.h"
#include "desktop/DisplaySession.h"
#include "desktop/MenuPalette.h"
#include "desktop/PanelHostChoice.h"
#include "desktop/TrayAvailability.h"
#include "install/LinuxInstallPlatform.h"
#include "store/DesktopNotifications.h"
#include "store/PortStore.h"
#include "store/ServerNotifier.h"
#include "store/SettingsPreferences.h"
#include "ui/platform/Appearance.h"
#include "ui/platform/Platform.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>

namespace berthline {

namespace {

const char kNoTrayNote[] = "No system tray found. On GNOME, turn on the AppIndicator extension.";

// How often a desktop without a tray is asked again whether it has one now.
constexpr int kTrayWatchMs = 3000;

// How long the scene waits for the desktop's light or dark preference. A
// running portal answers in a few milliseconds and an absent one fails at
// once; a later answer still restyles everything when it comes.
constexpr int kAppearanceWaitMs = 400;

} // namespace

QuaymarkApp::QuaymarkApp(SingleInstance& instance, QObject* parent)
    : QObject(parent) {
    // The install offer runs first, on the main thread, before the store or
    // any tray item exists. It may show dialogs; when the installed copy is
    // about to take over, this instance ends before showing anything.
    LinuxInstallPlatform installPlatform;
    _installOutcome = offerInstallAtLaunch(instance, installPlatform);
    connect(&instance, &SingleInstance::showRequested, this, &QuaymarkApp::showPanel);
    connect(&instance, &SingleInstance::quitRequested, this, [] {
        Logger::lifecycle().info("Another copy of Berthline is replacing this one; quitting");
        QCoreApplication::quit();
    });

    _trayWatch.setInterval(kTrayWatchMs);
    connect(&_trayWatch, &QTimer::timeout, this, &QuaymarkApp::checkForTray);
    connect(&_panel, &PanelWindow::closed, this, [] { QCoreApplication::quit(); });
}

QuaymarkApp::~QuaymarkApp() = default;

PortStore& QuaymarkApp::store() {
    if (!_store) {
        _store = &PortStore::shared();
    }
    return *_store;
}

void QuaymarkApp::start() {
    store();
    // Servers that stop by themselves (or start, when asked) are told to the
    // desktop; its actions open the panel or the server's page.
    _notifications = std::make_unique<DesktopNotifications>(
        QDBusConnection::sessionBus(),
        DesktopNotifications::Sender{QString::fromLatin1(kAppName), QString::fromLatin1(kAppId),
                                     QString::fromLatin1(kAppId)});
    // Hidden servers are not the user's to hear about.
    ServerNotifierOptions notifierOptions;
    notifierOptions.watched = [this](const ActivePort& entry) {
        return !store().hidden().matches(entry);
    };
    _notifier = std::make_unique<ServerNotifier>(store(), *_notifications, notifierOptions);
    connect(_notifier.get(), &ServerNotifier::showPanelRequested, this, &QuaymarkApp::showPanel);
    connect(_notifier.get(), &ServerNotifier::openInBrowserRequested, this,
            [](const QString& url) { Platform().openUrl(url); });
    Appearance& appearance = Appearance::shared();
    appearance.watchSettingsFile(SettingsPreferences().fileName());
    appearance.followPortal(QDBusConnection::sessionBus());
    // The menus the desktop layer draws itself wear the panel's palette.
    setMenuPalette([] { return Appearance::shared().palette(); });
    // The panel's first frame is in the desktop's palette, not the other one
    // for a moment: nothing shows before the preference is known.
    appearance.whenSettled(this, kAppearanceWaitMs, [this] { startScene(); });
}

void QuaymarkApp::startScene() {
    _sceneStarted = true;
    const TrayKind tray = availableTray();
    logDisplaySession(tray);
    logPanelHost();
    if (tray != TrayKind::None) {
        enterTray(tray);
    } else {
        enterStandalone();
    }
    if (_showWhenStarted) {
        _showWhenStarted = false;
        showPanel();
    }
}

void QuaymarkApp::showPanel() {
    if (!_sceneStarted) {
        _showWhenStarted = true;
        return;
    }
    if (_tray) {
        if (!_panel.isVisible()) {
            _panel.showAttached(_tray->geometry(), QCursor::pos());
        }
        return;
    }
    _panel.showStandalone(QString::fromUtf8(kNoTrayNote));
}

void QuaymarkApp::enterTray(TrayKind kind) {
    _trayWatch.stop();
    _tray = std::make_unique<TrayItem>(store(), kind);
    connect(_tray.get(), &TrayItem::firstShown, this, &QuaymarkApp::startPollingOnce);
    connect(_tray.get(), &TrayItem::clicked, this,
            [this](QRect icon, QPoint pointer) { _panel.toggle(icon, pointer); });
    connect(_tray.get(), &TrayItem::quitRequested, this, [] { QCoreApplication::quit(); });
    if (_panel.isVisible()) {
        // The standalone window gives way to the tray item.
        _panel.hide();
        Logger::shell().info("System tray found; moving into it");
    }
    _tray->show();
}

void QuaymarkApp::enterStandalone() {
    Logger::shell().error("%s", kNoTrayNote);
    _panel.showStandalone(QString::fromUtf8(kNoTrayNote));
    startPollingOnce();
    _trayWatch.start();
}

void QuaymarkApp::checkForTray() {
    if (_tray) {
        return;
    }
    const TrayKind tray = availableTray();
    if (tray != TrayKind::None) {
        logDisplaySession(tray);
        enterTray(tray);
    }
}

void QuaymarkApp::startPollingOnce() {
    // Polling starts with the first showing of the tray item (or of the
    // window standing in for it); later showings leave it alone.
    if (_pollingStarted) {
        return;
    }
    _pollingStarted = true;
    store().startPolling();
}

} // namespace berthline
