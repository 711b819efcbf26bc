#pragma once

#include "desktop/SceneReadback.h"
#include "desktop/ShmBuffer.h"
#include "desktop/SurfaceScale.h"
#include "desktop/WaylandGlobals.h"
#include "desktop/XkbKeyboard.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QRectF;
class QOffscreenSurface;
class QOpenGLContext;
class QQuickRenderControl;
class QQuickWindow;
class QSocketNotifier;
struct wl_buffer;
struct wl_callback;
struct wl_proxy;
struct wl_subsurface;
struct wl_surface;

namespace berthline {

class LayerMenu;

// The part of an output of `output` size that the bars leave, `free` in
// size as the compositor tells it (see waylandWorkArea), placed on the far
// side from the bars: a bar is on the edge nearest the click at `pointer`.
// The whole output when the compositor said nothing.
QRect layerWorkArea(QSize output, std::optional<QSize> free, QPoint pointer);

// The panel on a surface of the compositor's layer shell: the only way a
// Wayland client's window hangs from a tray icon. The panel's Qt Quick scene
// stays the same: its window is made with renderControl() and never shown;
// the scene is drawn with OpenGL into a texture, read back into the shared
// memory of a surface drawn at the output's scale (the compositor's
// fractional one where it offers it), and the pointer's and
// keyboard's events on that surface go back to the scene's window.
//
// A clear layer surface covers the output, bar included, under the panel: a
// click on it is a click elsewhere. The panel is a sub-surface of it, placed
// in the output's coordinates. The keyboard comes with the layer surface.
// The row's menu opens on the tray menu's layer surface, at the pointer.
//
// It uses a Wayland connection of its own.
class LayerPanelSurface final : public QObject {
    Q_OBJECT
public:
    // Null without a Wayland display or a layer shell.
    static std::unique_ptr<LayerPanelSurface> connectToCompositor();
    ~LayerPanelSurface() override;

    QQuickRenderControl* renderControl() const { return _renderControl.get(); }
    // The panel's window, made with renderControl().
    void setWindow(QQuickWindow* window);

    // Shows the panel with its top-left corner at `at` on the output (the
    // window's size is the panel's); false when it cannot.
    bool open(QPoint at);
    void move(QPoint at);
    void close();
    bool isOpen() const { return _layerSurface != nullptr; }
    // The scale the panel is drawn at.
    double scale() const { return _scale.factor(); }

    // The render control the tooltip's scene is made with: drawn as the
    // panel's is, at its scale, on a sub-surface that takes no input.
    QQuickRenderControl* tooltipRenderControl() const { return _tipControl.get(); }
    // Shows the tooltip's scene (made with tooltipRenderControl(), its
    // window the scene's size) with its `bubble` (in the scene; the rest is
    // its shadow's room) centred under `anchor`, 4 px below it, inside the
    // output; and takes it away.
    void showTooltip(QQuickWindow& tooltip, const QRectF& anchor, const QRectF& bubble);
    void hideTooltip();
    // A row's menu on a layer surface at the pointer; false when the panel
    // is not open or the menu cannot be shown there.
    bool presentMenu(QMenu& menu);

signals:
    void outsideClicked();
    // A frame of the panel reached the compositor.
    void frameShown();

private:
    LayerPanelSurface();
    bool bindGlobals();
    bool ensureGraphics();
    bool ensureTooltipGraphics(QQuickWindow& tooltip);
    void readEvents();
    void flush();
    void scheduleRender();
    void render();
    void presentFrame(wl_surface* surface, wl_proxy* viewport, const ShmBuffer& frame,
                      QSize logical);
    void configured(std::uint32_t serial, std::uint32_t width, std::uint32_t height);
    void takeScale(SurfaceScale scale);
    void pointerMoved(wl_surface* surface, QPointF at);
    void pointerButton(std::uint32_t button, std::uint32_t state);
    void pointerAxis(std::uint32_t axis, double value);
    void pointerLeft();
    void key(std::uint32_t code, std::uint32_t state);
    void keyboardEntered();

    bool makeShm(ShmBuffer& shm, QSize pixels, const char* name);

    friend struct LayerPanelListeners;

    WaylandGlobals _wayland;
    QSocketNotifier* _notifier = nullptr;
    // The compositor's last preferred scale, which the next opening starts
    // at.
    std::optional<SurfaceScale> _preferred;

    std::unique_ptr<QQuickRenderControl> _renderControl;
    QPointer<QQuickWindow> _window;
    std::unique_ptr<QOpenGLContext> _context;
    std::unique_ptr<QOffscreenSurface> _offscreen;
    bool _graphicsReady = false;
    SceneReadback _panelFrames;
    std::unique_ptr<QQuickRenderControl> _tipControl;
    QPointer<QQuickWindow> _tipWindow;
    SceneReadback _tipFrames;

    // While open.
    wl_surface* _catcherSurface = nullptr;
    wl_proxy* _layerSurface = nullptr;
    // The compositor's preferred scale of the clear surface, for all three.
    wl_proxy* _fractionalScale = nullptr;
    PreferredScale _preferredHere;
    ShmBuffer _catcher;
    wl_surface* _panelSurface = nullptr;
    wl_subsurface* _subsurface = nullptr;
    wl_proxy* _panelViewport = nullptr;
    // The compositor may hold the buffer on screen until the next one comes
    // (wlroots' pixman renderer does): frames go to whichever is free.
    std::vector<ShmBuffer> _panelBuffers;
    // The tooltip: a sub-surface of the clear surface that takes no input.
    wl_surface* _tipSurface = nullptr;
    wl_subsurface* _tipSubsurface = nullptr;
    wl_proxy* _tipViewport = nullptr;
    ShmBuffer _tip;
    bool _configured = false;
    bool _renderWanted = false;
    bool _renderQueued = false;
    QPoint _at;
    SurfaceScale _scale;
    QSize _drawnSize;
    SurfaceScale _drawnScale{0, false};

    // Input.
    wl_surface* _pointerSurface = nullptr;
    QPointF _pointerAt;
    Qt::MouseButtons _buttons;
    // The keys in the user's layout, and the modifiers held.
    XkbKeyboard _keys;
    std::unique_ptr<LayerMenu> _menu;
};

} // namespace berthline
