#pragma once

#include "app/TrayIconPainter.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace berthline {

class PortStore;
class StartAtLogin;

// The tray item: the tinted plug with the server count, and the same in words
// in its tooltip. It follows the store's `entries` and `lastError` and draws
// again only when what it shows has changed, never on a timer.
class TrayItem final : public QObject {
    Q_OBJECT

public:
    explicit TrayItem(PortStore& store, QObject* parent = nullptr);
    ~TrayItem() override;

    // Puts the item in the tray. The first showing emits firstShown().
    void show();
    bool isShown() const;
    // The icon's place on screen; empty where the tray does not say
    // (StatusNotifier hosts).
    QRect geometry() const;

    TrayIconState shownState() const { return _shown; }
    // What the tray shows now.
    QIcon icon() const;
    QString toolTip() const;

    // The right-click menu, and its "Start at Login" toggle, which shows the
    // autostart entry as it is each time the menu opens.
    QMenu* menu() const { return _menu.get(); }
    QAction* startAtLoginAction() const { return _startAtLoginAction; }

signals:
    void firstShown();
    // A left click, with the icon's geometry and the pointer at that moment.
    void clicked(QRect iconGeometry, QPoint pointer);
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update(bool force);
    void showStartAtLogin();

    PortStore& _store;
    std::unique_ptr<QMenu> _menu;
    std::unique_ptr<StartAtLogin> _startAtLogin;
    QAction* _startAtLoginAction = nullptr;
    std::unique_ptr<QSystemTrayIcon> _icon;
    TrayIconState _shown;
    bool _drawn = false;
    bool _everShown = false;
};

} // namespace berthline
