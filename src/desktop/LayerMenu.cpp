/*
 * Runs the life of a tray menu drawn on a layer-shell surface: connecting, opening, sizing,
 * rescaling and closing. popup creates the surface and commits it without pixels; the compositor's
 * configure event then brings the size, on which configured makes a buffer, lays the items out and
 * draws. Events come in through a socket notifier on the menu's own Wayland connection, and
 * libwayland's static callbacks pass them on to the object given as `data`. close undoes whatever
 * popup built and also serves as the way out of failures along the path.
 */
#include "desktop/LayerMenu.h"

#include "base/Logger.h"
#include "desktop/LayerShellProtocol.h"
#include "desktop/ViewportProtocol.h"

#include <QAction>
#include <QMenu>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>

namespace berthline {

// Two sources of scale exclude each other: with a fractional-scale object, entering an output just
// asks _preferredHere whether a scale is due; without one, the output's whole-number scale is
// taken, and 0 is passed over.
void LayerMenu::surfaceEnter(void* data, wl_surface* surface, wl_output* output) {
    auto& self = *static_cast<LayerMenu*>(data);
    if (surface != self._surface) {
        return;
    }
    // Where the compositor tells the preferred scale, that is the one.
    if (self._fractionalScale) {
        if (const auto scale = self._preferredHere.entered()) {
            self.takeScale(*scale);
        }
    } else if (const int scale = self._wayland.scaleOf(output)) {
        self.takeScale(SurfaceScale::integer(scale));
    }
}

void LayerMenu::preferredScale(void* data, wl_proxy*, std::uint32_t in120ths) {
    auto& self = *static_cast<LayerMenu*>(data);
    if (const auto scale = self._preferredHere.heard(in120ths)) {
        self.takeScale(*scale);
    }
}

// Draws again at the scale of the output the menu is on: the compositor
// would otherwise enlarge a buffer of single density, blurred.
void LayerMenu::takeScale(SurfaceScale scale) {
    // An unchanged scale would cost a new buffer and a redraw for the same picture.
    if (scale == _scale) {
        return;
    }
    _scale = scale;
    Logger::shell().debug("The tray's menu is drawn at scale %g", scale.factor());
    // Before the first configure there is no buffer: the scale is merely stored, and configured
    // makes the buffer with it.
    if (_bufferSize.isValid()) {
        // Copied first, because freeBuffer resets _bufferSize. The items need no new layout, as
        // the size in surface units stays the same.
        const QSize area = _bufferSize;
        freeBuffer();
        if (!makeBuffer(area)) {
            close();
            return;
        }
        draw();
    }
}

std::unique_ptr<LayerMenu> LayerMenu::connectToCompositor() {
    // Built with `new` because the constructor is private, out of std::make_unique's reach.
    std::unique_ptr<LayerMenu> menu(new LayerMenu);
    if (!menu->bindGlobals()) {
        return nullptr;
    }
    return menu;
}

bool LayerMenu::bindGlobals() {
    if (!_wayland.connect(seatListeners())) {
        return false;
    }
    if (!_wayland.compositor || !_wayland.shm || !_wayland.layerShell) {
        Logger::shell().debug("The compositor offers no layer shell; the tray's menu is Qt's");
        return false;
    }
    // Created last, so a non-null _notifier means that every global the menu depends on was found;
    // popup relies on this.
    _notifier =
        new QSocketNotifier(wl_display_get_fd(_wayland.display), QSocketNotifier::Read, this);
    QObject::connect(_notifier, &QSocketNotifier::activated, this, &LayerMenu::readEvents);
    return true;
}

LayerMenu::~LayerMenu() {
    close();
    // The connection goes with _wayland, after the notifier on its socket.
    delete _notifier;
}

void LayerMenu::readEvents() {
    if (!_wayland.dispatch("menu")) {
        // A broken connection would keep its socket readable and wake the event loop without end.
        // The disabled notifier is also popup's sign to return false from now on.
        _notifier->setEnabled(false);
        // Our side of the objects is freed as usual; with the connection
        // broken, their requests go nowhere.
        close();
    }
}

void LayerMenu::flush() {
    wl_display_flush(_wayland.display);
}

// True means the surface was requested, not that the menu is visible yet: that waits for the first
// configure. Once past the first check, a menu that is open is closed even if the new one turns
// out to have no items.
bool LayerMenu::popup(QMenu* menu, QPoint at) {
    if (!menu || !_notifier || !_notifier->isEnabled()) {
        return false;
    }
    close();
    // As QMenu::popup does: whoever fills the menu refreshes it now.
    emit menu->aboutToShow();
    _menu = menu;
    // Read after aboutToShow, so that actions added or changed by its handlers are in the list.
    _items = layerMenuItems(*menu);
    if (_items.empty()) {
        return false;
    }
    _at = at;
    // close leaves the pointer and highlight state as it was, so each opening starts it afresh:
    // nothing lit, no press, pointer off the surface.
    _hovered = -1;
    _pressedInside = false;
    _pointerAt = QPoint(-1, -1);
    _surface = wl_compositor_create_surface(_wayland.compositor);
    // Static because libwayland keeps the pointer to a listener rather than a copy; the same goes
    // for the other listeners here.
    static const wl_surface_listener surfaceListener{surfaceEnter,
                                                     [](void*, wl_surface*, wl_output*) {}};
    wl_surface_add_listener(_surface, &surfaceListener, this);
    _preferredHere.reset();
    if (_wayland.offersFractionalScale()) {
        _fractionalScale = viewport::getFractionalScale(_wayland.fractionalScaleManager, _surface);
        static const viewport::FractionalScaleListener scaleListener{preferredScale};
        wl_proxy_add_listener(_fractionalScale,
                              reinterpret_cast<void (**)(void)>(
                                  const_cast<viewport::FractionalScaleListener*>(&scaleListener)),
                              this);
        _viewport = _wayland.viewportFor(_surface);
    }
    // The null output leaves the choice of output to the compositor.
    _layerSurface = layershell::getLayerSurface(_wayland.layerShell, _surface, nullptr,
                                                layershell::Overlay, "berthline-menu");
    static const layershell::SurfaceListener listener{layerConfigure, layerClosed};
    wl_proxy_add_listener(
        _layerSurface,
        reinterpret_cast<void (**)(void)>(const_cast<layershell::SurfaceListener*>(&listener)),
        this);
    // The whole output, over the bar too, so that a click anywhere else
    // lands on us and closes the menu; the keyboard comes with it.
    layershell::setAnchor(_layerSurface, layershell::AnchorTop | layershell::AnchorBottom |
                                             layershell::AnchorLeft | layershell::AnchorRight);
    // Zero in a direction anchored at both edges asks the compositor to fill it; configured
    // receives the resulting size.
    layershell::setSize(_layerSurface, 0, 0);
    // With -1 the surface ignores the space that panels reserve, and so reaches under or over them
    // to the output's edges.
    layershell::setExclusiveZone(_layerSurface, -1);
    layershell::setKeyboardInteractivity(_layerSurface, 1);
    // The layer shell wants this first commit without a buffer: it makes the compositor send the
    // configure event, and attaching pixels earlier is a protocol error.
    wl_surface_commit(_surface);
    flush();
    Logger::shell().debug("Tray menu shown on the layer shell for a click at (%d, %d)", at.x(),
                          at.y());
    return true;
}

// May be called at any time and repeatedly, since each object is checked and then set to null. The
// objects attached to the surface are destroyed before the surface itself, as the layer shell
// requires of its role object.
void LayerMenu::close() {
    const bool wasOpen = _layerSurface != nullptr;
    if (_layerSurface) {
        layershell::destroySurface(_layerSurface);
        _layerSurface = nullptr;
    }
    if (_viewport) {
        viewport::destroyViewport(_viewport);
        _viewport = nullptr;
    }
    if (_fractionalScale) {
        viewport::destroyFractionalScale(_fractionalScale);
        _fractionalScale = nullptr;
    }
    if (_surface) {
        wl_surface_destroy(_surface);
        _surface = nullptr;
    }
    freeBuffer();
    _items.clear();
    _itemRects.clear();
    if (wasOpen) {
        // Sends the destroy requests now; otherwise they could sit in the client's buffer and
        // leave the menu on screen.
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
    // The acknowledgement has to precede the commit that answers this configure.
    layershell::ackConfigure(_layerSurface, serial);
    // Clamped while still unsigned, so a huge value cannot turn negative in the cast: 4000000000
    // becomes 16384, while 1920 stays.
    const QSize area(static_cast<int>(std::min<std::uint32_t>(width, 16384)),
                     static_cast<int>(std::min<std::uint32_t>(height, 16384)));
    if (area.isEmpty()) {
        close();
        return;
    }
    // A repeated configure with the same size and scale keeps buffer and layout and just draws
    // again. After close the size is invalid, so a menu's first configure takes this branch.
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
