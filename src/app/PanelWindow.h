#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class QQuickView;
class QQuickItem;
class QScreen;

namespace berthline {

class LayerPanelSurface;
class OutsideClickCatcher;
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
// In a Wayland session on XWayland the attached panel is override-redirect
// (the compositor would otherwise place it itself) and grabs the keyboard and
// the pointer, since the compositor keeps the X input focus from it; a clear
// window under it sees the click elsewhere. On Wayland itself the compositor
// places every window; there the window's size is fixed, so tiling
// compositors float it.
class PanelWindow final : public QObject {
    Q_OBJECT

public:
    enum class Mode { Attached, Standalone };

    explicit PanelWindow(QObject* parent = nullptr);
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

    static Qt::WindowFlags attachedFlags();
    bool ensureView(Mode forMode);
    QRect layerArea() const;
    QPoint layerPosition() const;
    void setFlags(Qt::WindowFlags flags);
    void pinSize();
    void grabInput();
    void releaseInput();
    void outsideClicked();
    void coverOutside(QScreen* screen);
    void present();
    QScreen* placementScreen() const;
    void refreshWaylandArea();
    qreal heightLimit() const;
    void limitHeight();
    void place();
    void focusLost();
    void escapePressed();
    void closeRequested();

    // Where the compositor has a layer shell: the surface the panel is drawn
    // on, hanging from the icon (see PanelHostChoice).
    std::unique_ptr<LayerPanelSurface> _layer;
    std::unique_ptr<PanelView> _view;
    std::unique_ptr<OutsideClickCatcher> _catcher;
    QQuickItem* _content = nullptr;
    Mode _mode = Mode::Attached;
    QRect _trayIcon;
    // On Wayland: the room the compositor's bars leave, asked at each showing.
    std::optional<QSize> _waylandArea;
    QPoint _pointer;
    QElapsedTimer _sinceFocusHide;
    QElapsedTimer _sincePresent;
    bool _awaitingFirstFrame = false;
    // Set by present(), taken by the render thread at the next swap: the
    // request's steady-clock time (0 when no frame is awaited), and how long
    // after it that frame was swapped (-1 until then).
    std::atomic<long long> _presentedAtNs{0};
    std::atomic<long long> _firstFrameMs{-1};
    bool _inputGrabbed = false;
    bool _watchingPopups = false;
    int _showings = 0;
};

} // namespace berthline
