#include "desktop/LayerPanelSurface.h"

#include "base/Logger.h"
#include "desktop/LayerMenu.h"
#include "desktop/LayerShellProtocol.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QQuickGraphicsDevice>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The layer panel's pictures: the scene drawn with OpenGL off screen and
// read back into shared memory at the output's scale, the tooltip painted
// beside it, and the row's menu on a layer surface of its own.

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

void LayerPanelSurface::takeScale(int scale) {
    if (scale == _scale || !_window) {
        return;
    }
    // The scene draws at its screen's density: the screen of that scale.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (std::lround(screen->devicePixelRatio()) == scale) {
            if (_window->screen() != screen) {
                _window->setScreen(screen);
            }
            break;
        }
    }
    _scale = scale;
    Logger::shell().debug("The panel's layer surface is on an output at scale %d", scale);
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

bool LayerPanelSurface::ensureTarget(QSize pixels) {
    if (pixels == _targetPixels && _texture != 0 && _targetScale == _scale) {
        return true;
    }
    QOpenGLFunctions* gl = _context->functions();
    freeTarget();
    gl->glGenTextures(1, &_texture);
    gl->glBindTexture(GL_TEXTURE_2D, _texture);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixels.width(), pixels.height(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glGenFramebuffers(1, &_framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture, 0);
    const bool complete = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        freeTarget();
        return false;
    }
    _targetPixels = pixels;
    _targetScale = _scale;
    QQuickRenderTarget target = QQuickRenderTarget::fromOpenGLTexture(_texture, pixels);
    // The scene is laid out in the surface's units and drawn at its density,
    // whatever the density of the screen Qt gave the window.
    target.setDevicePixelRatio(_scale);
    _window->setRenderTarget(target);
    return true;
}

void LayerPanelSurface::freeTarget() {
    if (!_context) {
        return;
    }
    QOpenGLFunctions* gl = _context->functions();
    if (_framebuffer) {
        gl->glDeleteFramebuffers(1, &_framebuffer);
        _framebuffer = 0;
    }
    if (_texture) {
        gl->glDeleteTextures(1, &_texture);
        _texture = 0;
    }
    _targetPixels = QSize();
}

void LayerPanelSurface::render() {
    if (!isOpen() || !_configured || !_window || !_graphicsReady) {
        return;
    }
    const QSize logical = _window->size();
    if (logical.isEmpty()) {
        return;
    }
    const QSize pixels = logical * _scale;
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
    if (!_context->makeCurrent(_offscreen.get()) || !ensureTarget(pixels)) {
        Logger::shell().error("The panel cannot be drawn for its layer surface");
        close();
        return;
    }
    _renderControl->polishItems();
    _renderControl->beginFrame();
    _renderControl->sync();
    _renderControl->render();
    _renderControl->endFrame();

    if (!target) {
        ShmBuffer made;
        if (!makeShm(made, pixels, "berthline-panel")) {
            close();
            return;
        }
        _panelBuffers.push_back(made);
        target = &_panelBuffers.back();
    }
    // Read back straight into the buffer, then turned in place from
    // OpenGL's rows (bottom up, RGBA) into the surface's (top down, ARGB8888
    // of the machine's order), both premultiplied: no copy of a frame is
    // kept beside the buffers.
    _context->makeCurrent(_offscreen.get());
    QOpenGLFunctions* gl = _context->functions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glReadPixels(0, 0, pixels.width(), pixels.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                     target->pixels);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadbackToArgb(target->pixels, pixels);
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(_panelSurface)) >= 3) {
        wl_surface_set_buffer_scale(_panelSurface, _scale);
    }
    wl_surface_attach(_panelSurface, target->buffer, 0, 0);
    wl_surface_damage(_panelSurface, 0, 0, logical.width(), logical.height());
    wl_surface_commit(_panelSurface);
    target->busy = true;
    if (!_shownOnce) {
        _shownOnce = true;
        // The clear surface's commit maps the panel with it.
        wl_surface_commit(_catcherSurface);
    }
    if (logical != _drawnSize || _scale != _drawnScale) {
        _drawnSize = logical;
        _drawnScale = _scale;
        Logger::shell().debug("Panel drawn on the layer shell at (%d, %d), %dx%d at scale %d",
                              _at.x(), _at.y(), logical.width(), logical.height(), _scale);
    }
    flush();
    emit frameShown();
}

void LayerPanelSurface::showTooltip(const QString& text, const QRectF& anchor,
                                    const QPalette& palette) {
    hideTooltip();
    if (!isOpen() || !_configured || text.isEmpty()) {
        return;
    }
    const QFont font = QGuiApplication::font();
    const QFontMetricsF metrics(font);
    constexpr int kPaddingX = 10;
    constexpr int kWidest = 400;
    // Room for the text as shaped at any density, rounded up.
    const int textWidth = static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + 2;
    const QSize size(std::min(textWidth + 2 * kPaddingX, kWidest),
                     static_cast<int>(std::ceil(metrics.height())) + 8);
    // Centred under its control, a gap below it, inside the output.
    const QSize area = _catcher.size;
    int left = static_cast<int>(std::lround(anchor.center().x())) - size.width() / 2;
    left = std::clamp(left, 4, std::max(4, area.width() - 4 - size.width()));
    const int top = static_cast<int>(std::lround(anchor.bottom())) + 4;
    if (!makeShm(_tip, size * _scale, "berthline-tooltip")) {
        return;
    }
    QImage image(static_cast<uchar*>(_tip.pixels), _tip.size.width(), _tip.size.height(),
                 _tip.size.width() * 4, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(_scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    QColor line = palette.color(QPalette::WindowText);
    line.setAlphaF(0.25f);
    painter.fillPath(bubble, palette.color(QPalette::Window));
    painter.setPen(QPen(line, 1));
    painter.drawPath(bubble);
    painter.setPen(palette.color(QPalette::WindowText));
    painter.setFont(font);
    const QString shown = textWidth + 2 * kPaddingX > kWidest
                              ? metrics.elidedText(text, Qt::ElideRight, kWidest - 2 * kPaddingX)
                              : text;
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, shown);
    painter.end();
    _tipSurface = wl_compositor_create_surface(_compositor);
    // Every click and hover goes to what lies below.
    wl_region* none = wl_compositor_create_region(_compositor);
    wl_surface_set_input_region(_tipSurface, none);
    wl_region_destroy(none);
    _tipSubsurface = wl_subcompositor_get_subsurface(_subcompositor, _tipSurface, _catcherSurface);
    wl_subsurface_set_position(_tipSubsurface, left, top);
    wl_subsurface_set_desync(_tipSubsurface);
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(_tipSurface)) >= 3) {
        wl_surface_set_buffer_scale(_tipSurface, _scale);
    }
    wl_surface_attach(_tipSurface, _tip.buffer, 0, 0);
    wl_surface_damage(_tipSurface, 0, 0, size.width(), size.height());
    wl_surface_commit(_tipSurface);
    // Placed, and stacked above the panel, with the parent's next state.
    wl_surface_commit(_catcherSurface);
    flush();
    Logger::shell().debug("Tooltip shown on the layer shell at (%d, %d), %dx%d", left, top,
                          size.width(), size.height());
}

void LayerPanelSurface::hideTooltip() {
    if (_tipSubsurface) {
        wl_subsurface_destroy(_tipSubsurface);
        _tipSubsurface = nullptr;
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
