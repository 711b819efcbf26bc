#include "desktop/LayerPanelSurface.h"

#include "base/Logger.h"
#include "desktop/LayerMenu.h"
#include "desktop/LayerShellProtocol.h"
#include "desktop/ShmBuffer.h"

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
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <string_view>

// The layer panel's connection: the compositor's globals, its listeners, the
// surfaces opened and closed. Drawing is in LayerPanelRendering.cpp, input
// in LayerPanelInput.cpp, the keys' and the work area's arithmetic in
// LayerPanelKeys.cpp.

namespace berthline {

namespace {

constexpr std::uint32_t kSeatVersion = 5;
// The modifiers' bits in the compositor's keymap: xkb's usual order.
constexpr std::uint32_t kShiftMask = 1U << 0;
constexpr std::uint32_t kControlMask = 1U << 2;
constexpr std::uint32_t kAltMask = 1U << 3;
constexpr std::uint32_t kSuperMask = 1U << 6;

} // namespace

// libwayland's listeners, which call back with the surface as `data`.
struct LayerPanelListeners {
    static LayerPanelSurface& self(void* data) { return *static_cast<LayerPanelSurface*>(data); }

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        LayerPanelSurface& s = self(data);
        const std::string_view kind(interface);
        if (kind == wl_compositor_interface.name && !s._compositor) {
            s._compositor = static_cast<wl_compositor*>(wl_registry_bind(
                registry, name, &wl_compositor_interface, std::min<std::uint32_t>(version, 3)));
        } else if (kind == wl_subcompositor_interface.name && !s._subcompositor) {
            s._subcompositor = static_cast<wl_subcompositor*>(
                wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
        } else if (kind == wl_shm_interface.name && !s._shm) {
            s._shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (kind == wl_seat_interface.name && !s._seat) {
            s._seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface,
                                                             std::min(version, kSeatVersion)));
            static const wl_seat_listener seatListener{seatCapabilities,
                                                       [](void*, wl_seat*, const char*) {}};
            wl_seat_add_listener(s._seat, &seatListener, data);
        } else if (kind == wl_output_interface.name) {
            auto* output = static_cast<wl_output*>(wl_registry_bind(
                registry, name, &wl_output_interface, std::min<std::uint32_t>(version, 2)));
            static const wl_output_listener outputListener{
                [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*, std::int32_t) {},
                [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
                [](void*, wl_output*) {},
                outputScale,
                [](void*, wl_output*, const char*) {},
                [](void*, wl_output*, const char*) {},
            };
            wl_output_add_listener(output, &outputListener, data);
            s._outputs.push_back({output, name, 1});
        } else if (kind == layershell::kShellName && !s._shell) {
            s._shell = static_cast<wl_proxy*>(
                wl_registry_bind(registry, name, &layershell::shellInterface, 1));
        }
    }
    static void globalRemove(void* data, wl_registry*, std::uint32_t name) {
        auto& outputs = self(data)._outputs;
        for (auto it = outputs.begin(); it != outputs.end(); ++it) {
            if (it->name == name) {
                wl_output_destroy(it->output);
                outputs.erase(it);
                return;
            }
        }
    }
    static void outputScale(void* data, wl_output* output, std::int32_t factor) {
        for (auto& known : self(data)._outputs) {
            if (known.output == output) {
                known.scale = std::clamp(factor, 1, 4);
            }
        }
    }
    static void surfaceEnter(void* data, wl_surface* surface, wl_output* output) {
        LayerPanelSurface& s = self(data);
        if (surface != s._catcherSurface) {
            return;
        }
        for (const auto& known : s._outputs) {
            if (known.output == output) {
                s.takeScale(known.scale);
            }
        }
    }
    static void seatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
        LayerPanelSurface& s = self(data);
        if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !s._pointer) {
            s._pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(s._pointer, &pointer, data);
        }
        if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !s._keyboard) {
            s._keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(s._keyboard, &keyboard, data);
        }
        // A device gone leaves its object inert: a new one comes with the
        // next device.
        if (!(capabilities & WL_SEAT_CAPABILITY_POINTER) && s._pointer) {
            wl_pointer_destroy(s._pointer);
            s._pointer = nullptr;
            s._pointerSurface = nullptr;
        }
        if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && s._keyboard) {
            wl_keyboard_destroy(s._keyboard);
            s._keyboard = nullptr;
        }
    }
    static void layerConfigure(void* data, wl_proxy*, std::uint32_t serial, std::uint32_t width,
                               std::uint32_t height) {
        self(data).configured(serial, width, height);
    }
    static void layerClosed(void* data, wl_proxy*) { self(data).close(); }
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
    static void pointerFrame(void*, wl_pointer*) {}
    static void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
    static void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
    static void pointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
    static void pointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

    static void keyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                               std::uint32_t size) {
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
            self(data).takeKeymap(fd, size);
        }
        ::close(fd);
    }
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
        if (self(data)._xkbState) {
            self(data).takeModifiers(depressed, latched, locked, group);
            return;
        }
        const std::uint32_t mods = depressed | latched;
        Qt::KeyboardModifiers modifiers;
        modifiers.setFlag(Qt::ShiftModifier, (mods & kShiftMask) != 0);
        modifiers.setFlag(Qt::ControlModifier, (mods & kControlMask) != 0);
        modifiers.setFlag(Qt::AltModifier, (mods & kAltMask) != 0);
        modifiers.setFlag(Qt::MetaModifier, (mods & kSuperMask) != 0);
        self(data)._modifiers = modifiers;
    }
    static void keyboardRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

    static constexpr wl_pointer_listener pointer{
        pointerEnter, pointerLeave,      pointerMotion,   pointerButton,       pointerAxis,
        pointerFrame, pointerAxisSource, pointerAxisStop, pointerAxisDiscrete, pointerAxisValue120,
    };
    static constexpr wl_keyboard_listener keyboard{
        keyboardKeymap, keyboardEnter,     keyboardLeave,
        keyboardKey,    keyboardModifiers, keyboardRepeatInfo,
    };
};

LayerPanelSurface::LayerPanelSurface()
    : _renderControl(std::make_unique<QQuickRenderControl>())
    , _tipControl(std::make_unique<QQuickRenderControl>()) {}

std::unique_ptr<LayerPanelSurface> LayerPanelSurface::connectToCompositor() {
    std::unique_ptr<LayerPanelSurface> surface(new LayerPanelSurface);
    if (!surface->bindGlobals()) {
        return nullptr;
    }
    return surface;
}

bool LayerPanelSurface::bindGlobals() {
    _display = wl_display_connect(nullptr);
    if (!_display) {
        return false;
    }
    _registry = wl_display_get_registry(_display);
    static const wl_registry_listener registryListener{LayerPanelListeners::global,
                                                       LayerPanelListeners::globalRemove};
    wl_registry_add_listener(_registry, &registryListener, this);
    if (wl_display_roundtrip(_display) < 0 || wl_display_roundtrip(_display) < 0) {
        return false;
    }
    if (!_compositor || !_subcompositor || !_shm || !_shell) {
        Logger::shell().info("The compositor offers no layer shell; the panel is a window");
        return false;
    }
    _notifier = new QSocketNotifier(wl_display_get_fd(_display), QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &LayerPanelSurface::readEvents);
    connect(_renderControl.get(), &QQuickRenderControl::renderRequested, this,
            &LayerPanelSurface::scheduleRender);
    connect(_renderControl.get(), &QQuickRenderControl::sceneChanged, this,
            &LayerPanelSurface::scheduleRender);
    return true;
}

LayerPanelSurface::~LayerPanelSurface() {
    close();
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
    if (_xkbState) {
        xkb_state_unref(_xkbState);
    }
    if (_keymap) {
        xkb_keymap_unref(_keymap);
    }
    if (_xkb) {
        xkb_context_unref(_xkb);
    }
    delete _notifier;
    if (_pointer) {
        wl_pointer_destroy(_pointer);
    }
    if (_keyboard) {
        wl_keyboard_destroy(_keyboard);
    }
    if (_seat) {
        wl_seat_destroy(_seat);
    }
    for (const Output& output : _outputs) {
        wl_output_destroy(output.output);
    }
    if (_shell) {
        wl_proxy_destroy(_shell);
    }
    if (_shm) {
        wl_shm_destroy(_shm);
    }
    if (_subcompositor) {
        wl_subcompositor_destroy(_subcompositor);
    }
    if (_compositor) {
        wl_compositor_destroy(_compositor);
    }
    if (_registry) {
        wl_registry_destroy(_registry);
    }
    if (_display) {
        wl_display_disconnect(_display);
    }
}

void LayerPanelSurface::setWindow(QQuickWindow* window) {
    _window = window;
    // A window that is never shown hears of no resize of its own: its scene
    // is told, and drawn again at the new size.
    const auto resized = [this] {
        if (!_window) {
            return;
        }
        QResizeEvent event(_window->size(), _window->size());
        QCoreApplication::sendEvent(_window, &event);
        scheduleRender();
    };
    connect(window, &QWindow::widthChanged, this, resized);
    connect(window, &QWindow::heightChanged, this, resized);
}

void LayerPanelSurface::readEvents() {
    if (wl_display_dispatch(_display) < 0) {
        Logger::shell().error("The panel's connection to the compositor failed (error %d)",
                              wl_display_get_error(_display));
        _notifier->setEnabled(false);
        close();
    }
}

void LayerPanelSurface::flush() {
    wl_display_flush(_display);
}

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
    // Drawn first at the density of the scene's screen; the output the
    // surface enters corrects it.
    _scale = std::max(1, static_cast<int>(std::lround(_window->effectiveDevicePixelRatio())));
    _window->setPosition(at);

    _catcherSurface = wl_compositor_create_surface(_compositor);
    static const wl_surface_listener surfaceListener{LayerPanelListeners::surfaceEnter,
                                                     [](void*, wl_surface*, wl_output*) {}};
    wl_surface_add_listener(_catcherSurface, &surfaceListener, this);
    _layerSurface = layershell::getLayerSurface(_shell, _catcherSurface, nullptr, layershell::Top,
                                                "berthline-panel");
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
    layershell::setSize(_layerSurface, 0, 0);
    layershell::setExclusiveZone(_layerSurface, -1);
    layershell::setKeyboardInteractivity(_layerSurface, 1);

    _panelSurface = wl_compositor_create_surface(_compositor);
    _subsurface = wl_subcompositor_get_subsurface(_subcompositor, _panelSurface, _catcherSurface);
    wl_subsurface_set_position(_subsurface, at.x(), at.y());
    // The panel's frames go to the screen as they come, not with the clear
    // surface's.
    wl_subsurface_set_desync(_subsurface);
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
        wl_surface_commit(_catcherSurface);
        flush();
    }
}

void LayerPanelSurface::close() {
    const bool wasOpen = _layerSurface != nullptr;
    hideTooltip();
    if (_menu) {
        _menu->close();
    }
    if (_subsurface) {
        wl_subsurface_destroy(_subsurface);
        _subsurface = nullptr;
    }
    if (_panelSurface) {
        wl_surface_destroy(_panelSurface);
        _panelSurface = nullptr;
    }
    if (_layerSurface) {
        layershell::destroySurface(_layerSurface);
        _layerSurface = nullptr;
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
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(_window, &leave);
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QCoreApplication::sendEvent(_window, &out);
        }
        flush();
        Logger::shell().debug("Panel's layer surface closed");
    }
}

bool LayerPanelSurface::makeShm(ShmBuffer& shm, QSize pixels, const char* name) {
    static const wl_buffer_listener bufferListener{LayerPanelListeners::bufferRelease};
    return makeShmBuffer(shm, _shm, pixels, name, &bufferListener, this);
}

} // namespace berthline
