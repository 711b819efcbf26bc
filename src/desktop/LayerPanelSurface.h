#pragma once

#include "desktop/ShmBuffer.h"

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
class QPalette;
class QRectF;
class QOffscreenSurface;
class QOpenGLContext;
class QQuickRenderControl;
class QQuickWindow;
class QSocketNotifier;
struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_proxy;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace berthline {

class LayerMenu;

// The part of an output of `output` size that the bars leave, `free` in
// size as the compositor tells it (see waylandWorkArea), placed on the far
// side from the bars: a bar is on the edge nearest the click at `pointer`.
// The whole output when the compositor said nothing.
QRect layerWorkArea(QSize output, std::optional<QSize> free, QPoint pointer);

// The Qt key, the modifiers' effect aside, for a key's evdev code, and its
// text on a US keyboard (empty for keys that type nothing).
struct ForwardedKey {
    int key = 0;
    QString text;
};
ForwardedKey forwardedKey(std::uint32_t code, bool shift);

// The Qt key for an xkb key symbol the panel answers, 0 for the others.
int qtKeyForKeysym(std::uint32_t keysym);

// The panel on a surface of the compositor's layer shell: the only way a
// Wayland client's window hangs from a tray icon. The panel's Qt Quick scene
// stays the same: its window is made with renderControl() and never shown;
// the scene is drawn with OpenGL into a texture, read back into the shared
// memory of a surface drawn at the output's scale, and the pointer's and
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
    int scale() const { return _scale; }

    // The window's tooltip, drawn beside the open panel in `palette`'s
    // colours, and taken away.
    void showTooltip(const QString& text, const QRectF& anchor, const QPalette& palette);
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
    void readEvents();
    void flush();
    void scheduleRender();
    void render();
    bool ensureTarget(QSize pixels);
    void freeTarget();
    void configured(std::uint32_t serial, std::uint32_t width, std::uint32_t height);
    void takeScale(int scale);
    void pointerMoved(wl_surface* surface, QPointF at);
    void pointerButton(std::uint32_t button, std::uint32_t state);
    void pointerAxis(std::uint32_t axis, double value);
    void pointerLeft();
    void key(std::uint32_t code, std::uint32_t state);
    void keyboardEntered();

    bool makeShm(ShmBuffer& shm, QSize pixels, const char* name);

    friend struct LayerPanelListeners;

    wl_display* _display = nullptr;
    wl_registry* _registry = nullptr;
    wl_compositor* _compositor = nullptr;
    wl_subcompositor* _subcompositor = nullptr;
    wl_shm* _shm = nullptr;
    wl_seat* _seat = nullptr;
    wl_pointer* _pointer = nullptr;
    wl_keyboard* _keyboard = nullptr;
    wl_proxy* _shell = nullptr;
    QSocketNotifier* _notifier = nullptr;
    struct Output {
        wl_output* output = nullptr;
        std::uint32_t name = 0;
        int scale = 1;
    };
    std::vector<Output> _outputs;

    std::unique_ptr<QQuickRenderControl> _renderControl;
    QPointer<QQuickWindow> _window;
    std::unique_ptr<QOpenGLContext> _context;
    std::unique_ptr<QOffscreenSurface> _offscreen;
    bool _graphicsReady = false;
    unsigned _texture = 0;
    unsigned _framebuffer = 0;
    QSize _targetPixels;
    int _targetScale = 0;

    // While open.
    wl_surface* _catcherSurface = nullptr;
    wl_proxy* _layerSurface = nullptr;
    ShmBuffer _catcher;
    wl_surface* _panelSurface = nullptr;
    wl_subsurface* _subsurface = nullptr;
    // The compositor may hold the buffer on screen until the next one comes
    // (wlroots' pixman renderer does): frames go to whichever is free.
    std::vector<ShmBuffer> _panelBuffers;
    // The tooltip: a sub-surface of the clear surface that takes no input.
    wl_surface* _tipSurface = nullptr;
    wl_subsurface* _tipSubsurface = nullptr;
    ShmBuffer _tip;
    bool _configured = false;
    bool _renderWanted = false;
    bool _renderQueued = false;
    bool _shownOnce = false;
    QPoint _at;
    int _scale = 1;
    QSize _drawnSize;
    int _drawnScale = 0;

    // Input.
    wl_surface* _pointerSurface = nullptr;
    QPointF _pointerAt;
    Qt::MouseButtons _buttons;
    Qt::KeyboardModifiers _modifiers;
    // The compositor's keymap, for the keys' symbols and text in the user's
    // layout; without one, keys are read by their codes on a US layout.
    xkb_context* _xkb = nullptr;
    xkb_keymap* _keymap = nullptr;
    xkb_state* _xkbState = nullptr;
    void takeKeymap(std::int32_t fd, std::uint32_t size);
    void takeModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                       std::uint32_t group);
    std::unique_ptr<LayerMenu> _menu;
};

} // namespace berthline
