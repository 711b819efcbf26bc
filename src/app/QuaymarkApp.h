#pragma once

#include "app/PanelWindow.h"
#include "desktop/TrayIconHost.h"
#include "install/MoveToApplications.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace berthline {

class DesktopNotifications;
class PortStore;
class ServerNotifier;
class SingleInstance;
class TrayItem;

// The application: the install offer, then the store, then the tray item
// whose first showing starts polling, and the panel window behind it. Where
// the desktop has no tray, the panel opens as an ordinary window with a note
// on how to get one, and moves into the tray when one appears.
class QuaymarkApp final : public QObject {
    Q_OBJECT

public:
    // `instance` has been claimed: Primary, or OtherCopy when another copy
    // of the program runs. Shows the panel and quits at its requests.
    explicit QuaymarkApp(SingleInstance& instance, QObject* parent = nullptr);
    ~QuaymarkApp() override;

    // True when this launch hands over, to the installed copy it is starting
    // or to the copy that already runs: the program must end without
    // building its scene.
    bool installTookOver() const { return _installOutcome == InstallOutcome::Quit; }

    // Builds the scene: the store, then (once the desktop's light or dark
    // preference is known, or after a short wait) the tray item or the window.
    void start();

    // The one store, made on first use.
    PortStore& store();

    // Shows the panel: under the tray icon, or the standalone window.
    void showPanel();

private:
    void startScene();
    void enterTray(TrayKind kind);
    void enterStandalone();
    void checkForTray();
    void startPollingOnce();

    PortStore* _store = nullptr;
    std::unique_ptr<DesktopNotifications> _notifications;
    std::unique_ptr<ServerNotifier> _notifier;
    std::unique_ptr<TrayItem> _tray;
    PanelWindow _panel;
    QTimer _trayWatch;
    bool _pollingStarted = false;
    bool _sceneStarted = false;
    bool _showWhenStarted = false; // asked to show before the scene existed
    InstallOutcome _installOutcome = InstallOutcome::Continue;
};

} // namespace berthline
