#pragma once

#include "app/FirstFrameTimer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>

class QQuickView;
class QQuickItem;
class QScreen;

namespace berthline {

class PanelPlacement;
class PanelView;

// The panel's window. Made on the first showing, not before: a Qt Quick
// window brings in the whole OpenGL stack, which a tray item that is never
// clicked does not need.
//
// Attached, it is a frameless window hanging from the tray icon: it takes
// the focus when shown and hides on Escape or when it loses the focus.
// Standalone (no tray on the desktop), it is an ordinary window with a note
// above the panel, and closing it ends Berthline.
//
// What differs between desktops (the flags, who places the window, how tall
// it may be, whether it grabs the input) is the placement's, chosen once at
// start from the display session.
class PanelWindow final : public QObject {
    Q_OBJECT

public:
    enum class Mode { Attached, Standalone };

    // On the placement for the display the application runs on.
    explicit PanelWindow(QObject* parent = nullptr);
    PanelWindow(std::unique_ptr<PanelPlacement> placement, QObject* parent = nullptr);
    ~PanelWindow() override;

    // Shows the attached panel, or hides it when it is showing.
    void toggle(const QRect& trayIcon, QPoint pointer);
    void showAttached(const QRect& trayIcon, QPoint pointer);
    void showStandalone(const QString& note);
    void hide();

    bool isVisible() const;
    Mode mode() const { return _mode; }
    // Null until the panel has been shown once.
    QQuickView* view() const;

signals:
    // The standalone window was closed by the user.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class PanelView;

    bool ensureView(Mode forMode);
    void adoptIntoPlacement();
    void setFlags(Qt::WindowFlags flags);
    void pinSize();
    void grabInput();
    void releaseInput();
    void outsideClicked();
    void coverOutside();
    void present();
    QScreen* placementScreen() const;
    qreal heightLimit() const;
    void limitHeight();
    void place();
    void focusLost();
    void escapePressed();
    void closeRequested();

    // Before the view, which reports its frames to it until it is gone.
    FirstFrameTimer _firstFrame;
    std::unique_ptr<PanelView> _view;
    std::unique_ptr<PanelPlacement> _placement;
    QQuickItem* _content = nullptr;
    Mode _mode = Mode::Attached;
    QRect _trayIcon;
    QPoint _pointer;
    QElapsedTimer _sinceFocusHide;
    bool _inputGrabbed = false;
    bool _watchingPopups = false;
    // The placement draws the window's tooltips and menus.
    bool _presentsPopups = false;
    int _showings = 0;
};

} // namespace berthline
