#include "desktop/LayerPanelSurface.h"

#include "base/Logger.h"
#include "desktop/LayerMenu.h"
#include "desktop/LayerShellProtocol.h"
#include "desktop/ViewportProtocol.h"

#include <QGuiApplication>
#include <QMenu>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQuickGraphicsDevice>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <wayland-client.h>

#include <algorithm>
#include <cmath>

// The layer panel's pictures: the scene drawn with OpenGL off screen and
// read back into shared memory at the output's scale (or the compositor's
// preferred fractional one, shown through a viewport), the tooltip's scene
// drawn the same way beside it, and the row's menu on a layer surface of its
// own.

namespace berthline {

namespace {

// Frames in flight at most: one on screen, one drawn, one spare.
constexpr std::size_t kMostBuffers = 3;

} // namespace

bool LayerPanelSurface::ensureGraphics() {
    if (_graphicsReady) {
        return true;
    }
    if (!_window) {
        return false;
    }
    _context = std::make_unique<QOpenGLContext>();
    _context->setFormat(_window->requestedFormat());
    if (!_context->create()) {
        Logger::shell().error("No OpenGL context for the panel's layer surface");
        return false;
    }
    _offscreen = std::make_unique<QOffscreenSurface>();
    _offscreen->setFormat(_context->format());
    _offscreen->create();
    _window->setGraphicsDevice(QQuickGraphicsDevice::fromOpenGLContext(_context.get()));
    if (!_renderControl->initialize()) {
        Logger::shell().error("The panel's scene cannot render off screen");
        return false;
    }
    _graphicsReady = true;
    return true;
}

void LayerPanelSurface::configured(std::uint32_t serial, std::uint32_t width,
                                   std::uint32_t height) {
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
    // Clear: its pages are never written, so they cost nothing here. At
    // scale 1 whatever the output's, since nothing on it is drawn.
    if (_catcher.size != area) {
        freeShmBuffer(_catcher);
        if (!makeShm(_catcher, area, "berthline-panel-cover")) {
            close();
            return;
        }
    }
    wl_surface_attach(_catcherSurface, _catcher.buffer, 0, 0);
    wl_surface_damage(_catcherSurface, 0, 0, area.width(), area.height());
    wl_surface_commit(_catcherSurface);
    _configured = true;
    render();
}

void LayerPanelSurface::takeScale(SurfaceScale scale) {
    if (scale == _scale || !_window) {
        return;
    }
    // The scene draws at its screen's density: the screen of that scale, or
    // for a fractional one, of the integer scale its output reports.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (std::lround(screen->devicePixelRatio()) == scale.ceiling()) {
            if (_window->screen() != screen) {
                _window->setScreen(screen);
            }
            break;
        }
    }
    _scale = scale;
    if (scale.viewported) {
        Logger::shell().debug("The compositor prefers scale %g for the panel's layer surface",
                              scale.factor());
    } else {
        Logger::shell().debug("The panel's layer surface is on an output at scale %d",
                              scale.bufferScale());
    }
    scheduleRender();
}

void LayerPanelSurface::scheduleRender() {
    if (_renderQueued) {
        return;
    }
    _renderQueued = true;
    QTimer::singleShot(0, this, [this] {
        _renderQueued = false;
        render();
    });
}

void LayerPanelSurface::render() {
    if (!isOpen() || !_configured || !_window || !_graphicsReady) {
        return;
    }
    const QSize logical = _window->size();
    if (logical.isEmpty()) {
        return;
    }
    const QSize pixels = _scale.pixels(logical);
    // Buffers of another size are let go of once the compositor is done.
    for (auto it = _panelBuffers.begin(); it != _panelBuffers.end();) {
        if (it->size != pixels && !it->busy) {
            freeShmBuffer(*it);
            it = _panelBuffers.erase(it);
        } else {
            ++it;
        }
    }
    ShmBuffer* target = nullptr;
    for (auto& shm : _panelBuffers) {
        if (!shm.busy && shm.size == pixels) {
            target = &shm;
        }
    }
    if (!target && _panelBuffers.size() >= kMostBuffers) {
        _renderWanted = true;
        return;
    }
    _renderWanted = false;
    if (!target) {
        ShmBuffer made;
        if (!makeShm(made, pixels, "berthline-panel")) {
            close();
            return;
        }
        _panelBuffers.push_back(made);
        target = &_panelBuffers.back();
    }
    if (!_panelFrames.draw(*_renderControl, *_window, *_context, *_offscreen, _scale.factor(),
                           *target)) {
        Logger::shell().error("The panel cannot be drawn for its layer surface");
        close();
        return;
    }
    presentFrame(_panelSurface, _panelViewport, *target, logical);
    target->busy = true;
    // The clear surface's commit maps the panel with it, and after that
    // puts each new frame on screen: sway (1.7) repaints a layer surface's
    // sub-surface only with its parent's commit, even a desynchronized one,
    // so without it the screen showed the frame before (the focus ring
    // that a Tab drew, the hover a move drew, appeared one change late).
    wl_surface_commit(_catcherSurface);
    if (logical != _drawnSize || _scale != _drawnScale) {
        _drawnSize = logical;
        _drawnScale = _scale;
        Logger::shell().debug(
            "Panel drawn on the layer shell at (%d, %d), %dx%d at scale %g, in %dx%d pixels",
            _at.x(), _at.y(), logical.width(), logical.height(), _scale.factor(), pixels.width(),
            pixels.height());
    }
    flush();
    emit frameShown();
}

void LayerPanelSurface::presentFrame(wl_surface* surface, wl_proxy* viewport,
                                     const ShmBuffer& frame, QSize logical) {
    setSurfaceScale(surface, viewport, _scale, logical);
    wl_surface_attach(surface, frame.buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, logical.width(), logical.height());
    wl_surface_commit(surface);
}

bool LayerPanelSurface::ensureTooltipGraphics(QQuickWindow& tooltip) {
    if (_tipWindow == &tooltip) {
        return true;
    }
    // One scene for the render control's life.
    if (_tipWindow || !_graphicsReady) {
        return false;
    }
    // The panel's OpenGL context: the two scenes are drawn one after the
    // other, on this thread.
    tooltip.setGraphicsDevice(QQuickGraphicsDevice::fromOpenGLContext(_context.get()));
    if (!_tipControl->initialize()) {
        Logger::shell().error("The tooltip's scene cannot render off screen");
        return false;
    }
    _tipWindow = &tooltip;
    return true;
}

void LayerPanelSurface::showTooltip(QQuickWindow& tooltip, const QRectF& anchor,
                                    const QRectF& bubble) {
    hideTooltip();
    const QSize logical = tooltip.size();
    if (!isOpen() || !_configured || !_window || logical.isEmpty() ||
        !ensureTooltipGraphics(tooltip)) {
        return;
    }
    // The panel's density, and its fonts'.
    if (tooltip.screen() != _window->screen()) {
        tooltip.setScreen(_window->screen());
    }
    // The bubble centred under its control, a gap below it; the scene,
    // shadow and all, a gap inside the output's edges.
    const QSize area = _catcher.size;
    int left = static_cast<int>(std::lround(anchor.center().x() - bubble.center().x()));
    left = std::clamp(left, 4, std::max(4, area.width() - 4 - logical.width()));
    const QPoint at(left, static_cast<int>(std::lround(anchor.bottom() + 4 - bubble.y())));
    if (!makeShm(_tip, _scale.pixels(logical), "berthline-tooltip")) {
        return;
    }
    if (!_tipFrames.draw(*_tipControl, tooltip, *_context, *_offscreen, _scale.factor(), _tip)) {
        Logger::shell().error("The tooltip cannot be drawn for the layer surface");
        freeShmBuffer(_tip);
        return;
    }
    _tipSurface = wl_compositor_create_surface(_wayland.compositor);
    _tipViewport = _wayland.viewportFor(_tipSurface);
    // Every click and hover goes to what lies below.
    wl_region* none = wl_compositor_create_region(_wayland.compositor);
    wl_surface_set_input_region(_tipSurface, none);
    wl_region_destroy(none);
    _tipSubsurface =
        wl_subcompositor_get_subsurface(_wayland.subcompositor, _tipSurface, _catcherSurface);
    wl_subsurface_set_position(_tipSubsurface, at.x(), at.y());
    wl_subsurface_set_desync(_tipSubsurface);
    presentFrame(_tipSurface, _tipViewport, _tip, logical);
    // Placed, and stacked above the panel, with the parent's next state.
    wl_surface_commit(_catcherSurface);
    flush();
    const QRect shown = bubble.translated(at).toAlignedRect();
    Logger::shell().debug("Tooltip shown on the layer shell at (%d, %d), %dx%d", shown.x(),
                          shown.y(), shown.width(), shown.height());
}

void LayerPanelSurface::hideTooltip() {
    if (_tipSubsurface) {
        wl_subsurface_destroy(_tipSubsurface);
        _tipSubsurface = nullptr;
    }
    if (_tipViewport) {
        viewport::destroyViewport(_tipViewport);
        _tipViewport = nullptr;
    }
    if (_tipSurface) {
        wl_surface_destroy(_tipSurface);
        _tipSurface = nullptr;
        if (_catcherSurface) {
            wl_surface_commit(_catcherSurface);
        }
        flush();
    }
    // The compositor may still read the old picture: its memory goes with
    // the buffer, which is no longer attached to anything.
    freeShmBuffer(_tip);
}

bool LayerPanelSurface::presentMenu(QMenu& menu) {
    if (!isOpen()) {
        return false;
    }
    if (!_menu) {
        _menu = LayerMenu::connectToCompositor();
    }
    if (!_menu) {
        return false;
    }
    // At the pointer on the panel; from the keyboard, at the panel's corner.
    const QPoint at = _pointerSurface == _panelSurface ? (_pointerAt + QPointF(_at)).toPoint()
                                                       : _at + QPoint(16, 16);
    return _menu->popup(&menu, at);
}
} // namespace berthline
