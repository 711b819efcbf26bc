#pragma once

#include "app/TrayIconPainter.h"
#include "desktop/TrayIconHost.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace berthline {

class PortStore;
class StartAtLogin;

// The tray item: the tinted plug with the server count, and the same in words
// in its tooltip. It follows the store's `entries` and `lastError` and draws
// again only when what it shows has changed, never on a timer.
class TrayItem final : public QObject {
    Q_OBJECT

public:
    // `kind` picks the protocol that puts the icon in the tray, once.
    explicit TrayItem(PortStore& store, TrayKind kind = TrayKind::XEmbed,
                      QObject* parent = nullptr);
    ~TrayItem() override;

    // Puts the item in the tray. The first showing emits firstShown().
    void show();
    bool isShown() const;
    // The icon's place on screen; empty where the tray does not say
    // (StatusNotifier hosts give the click point instead).
    QRect geometry() const;
    TrayKind kind() const { return _kind; }

    TrayIconState shownState() const { return _shown; }
    // What the tray shows now.
    QIcon icon() const;
    QString toolTip() const;

    // The right-click menu, and its "Start at Login" toggle, which shows the
    // autostart entry as it is each time the menu opens.
    QMenu* menu() const { return _menu.get(); }
    QAction* startAtLoginAction() const { return _startAtLoginAction; }
    // The check marks of the `notifyOnStop` and `notifyOnStart` settings,
    // which show the settings as they are each time the menu opens.
    QAction* notifyOnStopAction() const { return _notifyOnStopAction; }
    QAction* notifyOnStartAction() const { return _notifyOnStartAction; }

signals:
    void firstShown();
    // A left click, with the icon's geometry and the click point (the
    // pointer's position where the tray does not say).
    void clicked(QRect iconGeometry, QPoint pointer);
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update(bool force);
    void showStartAtLogin();
    void showNotificationSettings();

    PortStore& _store;
    std::unique_ptr<QMenu> _menu;
    // Where the icon was last clicked, as its host said.
    std::optional<QPoint> _lastClick;
    std::unique_ptr<StartAtLogin> _startAtLogin;
    QAction* _startAtLoginAction = nullptr;
    QAction* _notifyOnStopAction = nullptr;
    QAction* _notifyOnStartAction = nullptr;
    TrayKind _kind;
    std::unique_ptr<TrayIconHost> _icon;
    TrayIconState _shown;
    bool _drawn = false;
    bool _everShown = false;
};

} // namespace berthline
