#include "desktop/LayerMenu.h"

#include "base/Logger.h"
#include "desktop/LayerShellProtocol.h"

#include <QAction>
#include <QMenu>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>

namespace berthline {

namespace {

constexpr std::uint32_t kSeatVersion = 5;

} // namespace

void LayerMenu::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
    auto& self = *static_cast<LayerMenu*>(data);
    const std::string_view kind(interface);
    if (kind == wl_compositor_interface.name && !self._compositor) {
        // Version 3 for the buffer scale.
        self._compositor = static_cast<wl_compositor*>(wl_registry_bind(
            registry, name, &wl_compositor_interface, std::min<std::uint32_t>(version, 3)));
    } else if (kind == wl_shm_interface.name && !self._shm) {
        self._shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (kind == wl_seat_interface.name && !self._seat) {
        self._seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, kSeatVersion)));
        static const wl_seat_listener seatListener{seatCapabilities, seatName};
        wl_seat_add_listener(self._seat, &seatListener, &self);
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
        wl_output_add_listener(output, &outputListener, &self);
        self._outputs.push_back(Output{output, name, 1});
    } else if (kind == layershell::kShellName && !self._shell) {
        self._shell = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &layershell::shellInterface, 1));
    }
}

void LayerMenu::globalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto& outputs = static_cast<LayerMenu*>(data)->_outputs;
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        if (it->name == name) {
            wl_output_destroy(it->output);
            outputs.erase(it);
            return;
        }
    }
}

void LayerMenu::outputScale(void* data, wl_output* output, std::int32_t factor) {
    for (Output& known : static_cast<LayerMenu*>(data)->_outputs) {
        if (known.output == output) {
            known.scale = std::clamp(factor, 1, 4);
        }
    }
}

void LayerMenu::surfaceEnter(void* data, wl_surface* surface, wl_output* output) {
    auto& self = *static_cast<LayerMenu*>(data);
    if (surface != self._surface) {
        return;
    }
    for (const Output& known : self._outputs) {
        if (known.output == output) {
            self.takeScale(known.scale);
        }
    }
}

// Draws again at the scale of the output the menu is on: the compositor
// would otherwise enlarge a buffer of single density, blurred.
void LayerMenu::takeScale(int scale) {
    if (scale == _scale) {
        return;
    }
    _scale = scale;
    if (_bufferSize.isValid()) {
        const QSize area = _bufferSize;
        freeBuffer();
        if (!makeBuffer(area)) {
            close();
            return;
        }
        draw();
    }
}

void LayerMenu::seatName(void*, wl_seat*, const char*) {}

std::unique_ptr<LayerMenu> LayerMenu::connectToCompositor() {
    std::unique_ptr<LayerMenu> menu(new LayerMenu);
    if (!menu->bindGlobals()) {
        return nullptr;
    }
    return menu;
}

bool LayerMenu::bindGlobals() {
    // The session's display, as WAYLAND_DISPLAY names it.
    _display = wl_display_connect(nullptr);
    if (!_display) {
        return false;
    }
    _registry = wl_display_get_registry(_display);
    static const wl_registry_listener registryListener{global, globalRemove};
    wl_registry_add_listener(_registry, &registryListener, this);
    // Once for the globals, once more for what they send when bound.
    if (wl_display_roundtrip(_display) < 0 || wl_display_roundtrip(_display) < 0) {
        return false;
    }
    if (!_compositor || !_shm || !_shell) {
        Logger::shell().debug("The compositor offers no layer shell; the tray's menu is Qt's");
        return false;
    }
    _notifier = new QSocketNotifier(wl_display_get_fd(_display), QSocketNotifier::Read, this);
    QObject::connect(_notifier, &QSocketNotifier::activated, this, &LayerMenu::readEvents);
    return true;
}

LayerMenu::~LayerMenu() {
    close();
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

void LayerMenu::readEvents() {
    if (wl_display_dispatch(_display) < 0) {
        Logger::shell().error("The menu's connection to the compositor failed (error %d)",
                              wl_display_get_error(_display));
        _notifier->setEnabled(false);
        // Our side of the objects is freed as usual; with the connection
        // broken, their requests go nowhere.
        close();
    }
}

void LayerMenu::flush() {
    wl_display_flush(_display);
}

bool LayerMenu::popup(QMenu* menu, QPoint at) {
    if (!menu || !_notifier || !_notifier->isEnabled()) {
        return false;
    }
    close();
    // As QMenu::popup does: whoever fills the menu refreshes it now.
    emit menu->aboutToShow();
    _menu = menu;
    _items = layerMenuItems(*menu);
    if (_items.empty()) {
        return false;
    }
    _at = at;
    _hovered = -1;
    _pressedInside = false;
    _pointerAt = QPoint(-1, -1);
    _surface = wl_compositor_create_surface(_compositor);
    static const wl_surface_listener surfaceListener{surfaceEnter,
                                                     [](void*, wl_surface*, wl_output*) {}};
    wl_surface_add_listener(_surface, &surfaceListener, this);
    _layerSurface = layershell::getLayerSurface(_shell, _surface, nullptr, layershell::Overlay,
                                                "berthline-menu");
    static const layershell::SurfaceListener listener{layerConfigure, layerClosed};
    wl_proxy_add_listener(
        _layerSurface,
        reinterpret_cast<void (**)(void)>(const_cast<layershell::SurfaceListener*>(&listener)),
        this);
    // The whole output, over the bar too, so that a click anywhere else
    // lands on us and closes the menu; the keyboard comes with it.
    layershell::setAnchor(_layerSurface, layershell::AnchorTop | layershell::AnchorBottom |
                                             layershell::AnchorLeft | layershell::AnchorRight);
    layershell::setSize(_layerSurface, 0, 0);
    layershell::setExclusiveZone(_layerSurface, -1);
    layershell::setKeyboardInteractivity(_layerSurface, 1);
    wl_surface_commit(_surface);
    flush();
    Logger::shell().debug("Tray menu shown on the layer shell for a click at (%d, %d)", at.x(),
                          at.y());
    return true;
}

void LayerMenu::close() {
    const bool wasOpen = _layerSurface != nullptr;
    if (_layerSurface) {
        layershell::destroySurface(_layerSurface);
        _layerSurface = nullptr;
    }
    if (_surface) {
        wl_surface_destroy(_surface);
        _surface = nullptr;
    }
    freeBuffer();
    _items.clear();
    _itemRects.clear();
    if (wasOpen) {
        flush();
    }
}

void LayerMenu::layerConfigure(void* data, wl_proxy*, std::uint32_t serial, std::uint32_t width,
                               std::uint32_t height) {
    static_cast<LayerMenu*>(data)->configured(serial, width, height);
}

void LayerMenu::layerClosed(void* data, wl_proxy*) {
    static_cast<LayerMenu*>(data)->close();
}

void LayerMenu::configured(std::uint32_t serial, std::uint32_t width, std::uint32_t height) {
    if (!_layerSurface) {
        return;
    }
    layershell::ackConfigure(_layerSurface, serial);
    const QSize area(static_cast<int>(std::min<std::uint32_t>(width, 16384)),
                     static_cast<int>(std::min<std::uint32_t>(height, 16384)));
    if (area.isEmpty()) {
        close();
        return;
    }
    if (area != _bufferSize || _bufferScale != _scale) {
        freeBuffer();
        if (!makeBuffer(area)) {
            close();
            return;
        }
        layOut();
    }
    draw();
}

} // namespace berthline
