/*
 * Shows a Qt Quick window that is never mapped itself by building its Wayland surfaces by hand: a
 * clear layer surface over the whole output, with the panel as its sub-surface. bindGlobals() sets
 * up the connection and setWindow() supplies the scene. After that, open() creates the surfaces
 * and commits them empty, and the compositor's configure event goes on to configured(). Events
 * wait on the connection's socket until readEvents() dispatches them, and the static listeners
 * turn them into member calls. close() undoes open() and may run at any time, since a null
 * _layerSurface is what marks the panel as closed.
 */
#include "desktop/LayerPanelSurface.h"

#include "base/Logger.h"
#include "desktop/LayerMenu.h"
#include "desktop/LayerShellProtocol.h"
#include "desktop/ShmBuffer.h"
#include "desktop/ViewportProtocol.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <string_view>

// The layer panel's connection: the compositor's globals, its listeners, the
// surfaces opened and closed. Drawing is in LayerPanelRendering.cpp, input
// in LayerPanelInput.cpp, the keys' and the work area's arithmetic in
// LayerPanelKeys.cpp.

namespace berthline {

// libwayland's listeners, which call back with the surface as `data`.
struct LayerPanelListeners {
    static LayerPanelSurface& self(void* data) { return *static_cast<LayerPanelSurface*>(data); }

    // The panel's scale follows the clear surface alone, so enters of other surfaces are dropped.
    // With a fractional-scale object the output's integer scale is not consulted, even when
    // _preferredHere has nothing to give yet. Without one, a scaleOf() result of 0 leaves the
    // scale as it was.
    static void surfaceEnter(void* data, wl_surface* surface, wl_output* output) {
        LayerPanelSurface& s = self(data);
        if (surface != s._catcherSurface) {
            return;
        }
        // Where the compositor tells the preferred scale, that is the one.
        if (s._fractionalScale) {
            if (const auto scale = s._preferredHere.entered()) {
                s._preferred = scale;
                s.takeScale(*scale);
            }
        } else if (const int scale = s._wayland.scaleOf(output)) {
            s.takeScale(SurfaceScale::integer(scale));
        }
    }
    static void preferredScale(void* data, wl_proxy*, std::uint32_t in120ths) {
        LayerPanelSurface& s = self(data);
        // The event counts in 120ths, so 180 means a scale of 1.5. The scale is also kept in
        // _preferred, which close() leaves alone, so that the next open() can start from it.
        if (const auto scale = s._preferredHere.heard(in120ths)) {
            s._preferred = scale;
            s.takeScale(*scale);
        }
    }
    // Handed to _wayland.connect() as a callback. pointerMotion() passes on the remembered
    // surface, so it has to be forgotten once the pointer is gone.
    static void pointerGone(void* data) { self(data)._pointerSurface = nullptr; }
    static void layerConfigure(void* data, wl_proxy*, std::uint32_t serial, std::uint32_t width,
                               std::uint32_t height) {
        self(data).configured(serial, width, height);
    }
    // The compositor may end the layer surface by itself. The client's objects still have to be
    // destroyed, which close() does.
    static void layerClosed(void* data, wl_proxy*) { self(data).close(); }
    // A buffer may be written again only after its release. If a frame is still wanted at that
    // point, it is scheduled now that a buffer is free. A buffer that is not among _panelBuffers
    // matches nothing and is ignored.
    static void bufferRelease(void* data, wl_buffer* buffer) {
        LayerPanelSurface& s = self(data);
        for (auto& shm : s._panelBuffers) {
            if (shm.buffer == buffer) {
                shm.busy = false;
                if (s._renderWanted) {
                    s.scheduleRender();
                }
            }
        }
    }

    static void pointerEnter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface,
                             wl_fixed_t x, wl_fixed_t y) {
        self(data).pointerMoved(surface, QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y)));
    }
    static void pointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
        self(data).pointerLeft();
    }
    // A motion event names no surface, so the one in _pointerSurface is used. Coordinates come in
    // 256ths of a unit: 384 becomes 1.5.
    static void pointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        LayerPanelSurface& s = self(data);
        s.pointerMoved(s._pointerSurface, QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y)));
    }
    static void pointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t,
                              std::uint32_t button, std::uint32_t state) {
        self(data).pointerButton(button, state);
    }
    static void pointerAxis(void* data, wl_pointer*, std::uint32_t, std::uint32_t axis,
                            wl_fixed_t value) {
        self(data).pointerAxis(axis, wl_fixed_to_double(value));
    }
    // These events are not used, but they need a handler all the same: libwayland aborts when an
    // event arrives whose listener entry is null.
    static void pointerFrame(void*, wl_pointer*) {}
    static void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
    static void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
    static void pointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
    static void pointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

    static void keyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                               std::uint32_t size) {
        self(data)._keys.takeKeymapEvent(format, fd, size);
    }
    // Only focus on the clear surface counts, as that is the one open() requests the keyboard for.
    static void keyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface,
                              wl_array*) {
        LayerPanelSurface& s = self(data);
        if (surface == s._catcherSurface) {
            s.keyboardEntered();
        }
    }
    static void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void keyboardKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t,
                            std::uint32_t key, std::uint32_t state) {
        self(data).key(key, state);
    }
    static void keyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                                  std::uint32_t latched, std::uint32_t locked,
                                  std::uint32_t group) {
        self(data)._keys.takeModifiers(depressed, latched, locked, group);
    }
    static void keyboardRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

    // Entries are matched by position to libwayland's struct. pointerAxisDiscrete and
    // pointerAxisValue120 have the same signature, so swapping them would compile and misroute
    // events. The table is static because libwayland keeps a pointer to it and makes no copy.
    static constexpr wl_pointer_listener pointer{
        pointerEnter, pointerLeave,      pointerMotion,   pointerButton,       pointerAxis,
        pointerFrame, pointerAxisSource, pointerAxisStop, pointerAxisDiscrete, pointerAxisValue120,
    };
    static constexpr wl_keyboard_listener keyboard{
        keyboardKeymap, keyboardEnter,     keyboardLeave,
        keyboardKey,    keyboardModifiers, keyboardRepeatInfo,
    };
};

// Both render controls exist from the start, because a window has to be created with its control
// before setWindow() can receive it.
LayerPanelSurface::LayerPanelSurface()
    : _renderControl(std::make_unique<QQuickRenderControl>())
    , _tipControl(std::make_unique<QQuickRenderControl>()) {}

// When binding fails, the destructor runs on a half-made object. It copes because close() skips
// null pointers and flushes only if a layer surface was open.
std::unique_ptr<LayerPanelSurface> LayerPanelSurface::connectToCompositor() {
    std::unique_ptr<LayerPanelSurface> surface(new LayerPanelSurface);
    if (!surface->bindGlobals()) {
        return nullptr;
    }
    return surface;
}

bool LayerPanelSurface::bindGlobals() {
    if (!_wayland.connect({&LayerPanelListeners::pointer, &LayerPanelListeners::keyboard, this,
                           LayerPanelListeners::pointerGone})) {
        return false;
    }
    // Each of the four is needed by open() or the buffers: surfaces, the tie between panel and
    // clear surface, shared memory, and the layer role.
    if (!_wayland.compositor || !_wayland.subcompositor || !_wayland.shm || !_wayland.layerShell) {
        Logger::shell().info("The compositor offers no layer shell; the panel is a window");
        return false;
    }
    if (_wayland.offersFractionalScale()) {
        Logger::shell().debug("The compositor offers fractional scales; the panel is drawn at "
                              "its preferred one");
    }
    // Created only after every check has passed, so a null _notifier means there is no usable
    // connection. Qt's event loop watches the socket through it.
    _notifier =
        new QSocketNotifier(wl_display_get_fd(_wayland.display), QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &LayerPanelSurface::readEvents);
    // Qt Quick asks for a repaint with renderRequested and reports changed items with
    // sceneChanged. Both lead to the same scheduling.
    connect(_renderControl.get(), &QQuickRenderControl::renderRequested, this,
            &LayerPanelSurface::scheduleRender);
    connect(_renderControl.get(), &QQuickRenderControl::sceneChanged, this,
            &LayerPanelSurface::scheduleRender);
    return true;
}

// Wayland objects go first, while the connection stands, then the graphics, then the notifier. The
// notifier is a child of this object, and left to QObject it would be deleted only after _wayland,
// a member, had already gone.
LayerPanelSurface::~LayerPanelSurface() {
    close();
    // OpenGL objects can be deleted only with their context current, so the frames are released
    // before anything below is reset.
    if (_graphicsReady && _context && _context->makeCurrent(_offscreen.get())) {
        _panelFrames.release(_context.get());
        _tipFrames.release(_context.get());
    }
    // The scenes' windows let go of their graphics before the context goes.
    _tipControl.reset();
    _renderControl.reset();
    _context.reset();
    _offscreen.reset();
    _menu.reset();
    // The connection goes with _wayland, after the notifier on its socket.
    delete _notifier;
}

void LayerPanelSurface::setWindow(QQuickWindow* window) {
    _window = window;
    // A window that is never shown hears of no resize of its own: its scene
    // is told, and drawn again at the new size.
    const auto resized = [this] {
        if (!_window) {
            return;
        }
        // sendEvent() delivers at once, so the scene knows its size before the frame is scheduled.
        // A change of both width and height runs this twice.
        QResizeEvent event(_window->size(), _window->size());
        QCoreApplication::sendEvent(_window, &event);
        scheduleRender();
    };
    connect(window, &QWindow::widthChanged, this, resized);
    connect(window, &QWindow::heightChanged, this, resized);
}

// A broken connection leaves its socket readable, and the notifier would fire without end if it
// stayed enabled. The disabled notifier also serves as the mark of a lost connection, on which
// open() refuses.
void LayerPanelSurface::readEvents() {
    if (!_wayland.dispatch("panel")) {
        _notifier->setEnabled(false);
        close();
    }
}

// libwayland queues requests in memory. Without a flush, those made outside event handling could
// wait there unsent.
void LayerPanelSurface::flush() {
    wl_display_flush(_wayland.display);
}

// Returns true once the requests are sent, before anything is visible, because drawing has to wait
// for the configure event. Any panel already open is closed first, so no surface is left behind.
// With no preferred scale remembered, the pixel ratio is rounded to a whole scale: 1.5 starts at
// 2.
bool LayerPanelSurface::open(QPoint at) {
    if (!_window || !_notifier || !_notifier->isEnabled() || !ensureGraphics()) {
        return false;
    }
    close();
    _at = at;
    _configured = false;
    _drawnSize = QSize();
    _buttons = {};
    _pointerSurface = nullptr;
    // Drawn first at the compositor's last preferred scale, else at the
    // density of the scene's screen; the output the surface enters, or the
    // compositor's preferred scale for it, corrects it.
    _scale = _preferred.value_or(
        SurfaceScale::integer(static_cast<int>(std::lround(_window->effectiveDevicePixelRatio()))));
    // The window is not on screen itself, but its position is kept equal to the sub-surface's,
    // here and in move().
    _window->setPosition(at);

    _catcherSurface = wl_compositor_create_surface(_wayland.compositor);
    static const wl_surface_listener surfaceListener{LayerPanelListeners::surfaceEnter,
                                                     [](void*, wl_surface*, wl_output*) {}};
    wl_surface_add_listener(_catcherSurface, &surfaceListener, this);
    _preferredHere.reset();
    if (_wayland.offersFractionalScale()) {
        _fractionalScale =
            viewport::getFractionalScale(_wayland.fractionalScaleManager, _catcherSurface);
        static const viewport::FractionalScaleListener scaleListener{
            LayerPanelListeners::preferredScale};
        // libwayland takes listeners as an untyped table of function pointers, hence the casts.
        // The members' order must be that of the events' opcodes, and the table must outlive the
        // proxy, hence static.
        wl_proxy_add_listener(_fractionalScale,
                              reinterpret_cast<void (**)(void)>(
                                  const_cast<viewport::FractionalScaleListener*>(&scaleListener)),
                              this);
    }
    // The null output leaves the choice of output to the compositor.
    _layerSurface = layershell::getLayerSurface(_wayland.layerShell, _catcherSurface, nullptr,
                                                layershell::Top, "berthline-panel");
    static const layershell::SurfaceListener listener{LayerPanelListeners::layerConfigure,
                                                      LayerPanelListeners::layerClosed};
    wl_proxy_add_listener(
        _layerSurface,
        reinterpret_cast<void (**)(void)>(const_cast<layershell::SurfaceListener*>(&listener)),
        this);
    // The whole output, over the bar too: a click anywhere but on the panel
    // lands on it. The keyboard comes with it.
    layershell::setAnchor(_layerSurface, layershell::AnchorTop | layershell::AnchorBottom |
                                             layershell::AnchorLeft | layershell::AnchorRight);
    // Zero leaves the size to the compositor, which sends it with configure. The protocol allows
    // this only with opposite edges anchored, as they are above.
    layershell::setSize(_layerSurface, 0, 0);
    // -1 asks not to be moved aside for the zones that bars reserve, so the surface's origin is
    // the output's corner.
    layershell::setExclusiveZone(_layerSurface, -1);
    layershell::setKeyboardInteractivity(_layerSurface, 1);

    _panelSurface = wl_compositor_create_surface(_wayland.compositor);
    _panelViewport = _wayland.viewportFor(_panelSurface);
    _subsurface =
        wl_subcompositor_get_subsurface(_wayland.subcompositor, _panelSurface, _catcherSurface);
    // Relative to the parent's top-left corner. As the parent covers the output, these are the
    // output's coordinates.
    wl_subsurface_set_position(_subsurface, at.x(), at.y());
    // The panel's frames go to the screen as they come, not with the clear
    // surface's.
    wl_subsurface_set_desync(_subsurface);
    // The first commit must carry no buffer. It asks for the configure event, and attaching a
    // buffer before that event is a protocol error.
    wl_surface_commit(_catcherSurface);
    flush();
    Logger::shell().debug("Panel shown on the layer shell at (%d, %d)", at.x(), at.y());
    return true;
}

void LayerPanelSurface::move(QPoint at) {
    if (!isOpen() || at == _at) {
        return;
    }
    _at = at;
    _window->setPosition(at);
    wl_subsurface_set_position(_subsurface, at.x(), at.y());
    Logger::shell().debug("Panel moved on the layer shell to (%d, %d), %dx%d", at.x(), at.y(),
                          _window->width(), _window->height());
    // A sub-surface moves with its parent's next state.
    if (_configured) {
        // Before the first configure no commit is made here; the position stays pending until the
        // parent's next one.
        wl_surface_commit(_catcherSurface);
        flush();
    }
}

// Role objects and the viewport go before the surface they belong to, and the panel before its
// parent. Each pointer is nulled, so a second call finds nothing to destroy.
void LayerPanelSurface::close() {
    // Read before the pointer is nulled below. open() and the destructor also call this on a
    // closed panel, where no events should reach the window.
    const bool wasOpen = _layerSurface != nullptr;
    hideTooltip();
    if (_menu) {
        _menu->close();
    }
    if (_subsurface) {
        wl_subsurface_destroy(_subsurface);
        _subsurface = nullptr;
    }
    if (_panelViewport) {
        viewport::destroyViewport(_panelViewport);
        _panelViewport = nullptr;
    }
    if (_panelSurface) {
        wl_surface_destroy(_panelSurface);
        _panelSurface = nullptr;
    }
    if (_layerSurface) {
        layershell::destroySurface(_layerSurface);
        _layerSurface = nullptr;
    }
    if (_fractionalScale) {
        viewport::destroyFractionalScale(_fractionalScale);
        _fractionalScale = nullptr;
    }
    if (_catcherSurface) {
        wl_surface_destroy(_catcherSurface);
        _catcherSurface = nullptr;
    }
    freeShmBuffer(_catcher);
    for (auto& shm : _panelBuffers) {
        freeShmBuffer(shm);
    }
    _panelBuffers.clear();
    _renderWanted = false;
    _configured = false;
    _pointerSurface = nullptr;
    if (wasOpen) {
        if (_window) {
            // No platform window exists to report these, so without them the scene would keep its
            // hover and focus after the panel is gone.
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(_window, &leave);
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QCoreApplication::sendEvent(_window, &out);
        }
        flush();
        Logger::shell().debug("Panel's layer surface closed");
    }
}

// Every buffer made here reports its release to bufferRelease(), with this object as the data.
bool LayerPanelSurface::makeShm(ShmBuffer& shm, QSize pixels, const char* name) {
    static const wl_buffer_listener bufferListener{LayerPanelListeners::bufferRelease};
    return makeShmBuffer(shm, _wayland.shm, pixels, name, &bufferListener, this);
}

} // namespace berthline
