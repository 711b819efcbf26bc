/*
 * Renders a Qt Quick scene off screen and brings the frame into shared memory. draw makes the
 * context current, lets ensureTarget reuse or rebuild the texture and framebuffer, runs one frame
 * of the render control, then reads the pixels back and converts them in place. The texture and
 * framebuffer last from frame to frame until the size or scale changes or release is called.
 */
#include "desktop/SceneReadback.h"

#include "desktop/ShmBuffer.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>

#include <cstddef>
#include <cstdint>

namespace berthline {

bool SceneReadback::ensureTarget(QQuickWindow& window, QOpenGLContext& context, QSize pixels,
                                 qreal scale) {
    if (pixels == _pixels && scale == _scale && _texture != 0) {
        return true;
    }
    QOpenGLFunctions* gl = context.functions();
    // This also forgets the old texture and size, so that a failed rebuild is tried again at the
    // next draw instead of passing the check above.
    release(&context);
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
        release(&context);
        return false;
    }
    _pixels = pixels;
    _scale = scale;
    QQuickRenderTarget target = QQuickRenderTarget::fromOpenGLTexture(_texture, pixels);
    target.setDevicePixelRatio(scale);
    window.setRenderTarget(target);
    return true;
}

void SceneReadback::release(QOpenGLContext* context) {
    if (context && context->functions()) {
        QOpenGLFunctions* gl = context->functions();
        if (_framebuffer) {
            gl->glDeleteFramebuffers(1, &_framebuffer);
        }
        if (_texture) {
            gl->glDeleteTextures(1, &_texture);
        }
    }
    // Zeroed even without a context, when there is nothing left to delete; a zero texture makes
    // the next ensureTarget build anew.
    _framebuffer = 0;
    _texture = 0;
    _pixels = QSize();
}

bool SceneReadback::draw(QQuickRenderControl& control, QQuickWindow& window,
                         QOpenGLContext& context, QSurface& surface, qreal scale, ShmBuffer& out) {
    const QSize pixels = out.size;
    if (pixels.isEmpty() || !out.pixels || !context.makeCurrent(&surface) ||
        !ensureTarget(window, context, pixels, scale)) {
        return false;
    }
    // The order matters: polishing settles the items' layout, sync copies their state into the
    // scene graph, and render draws that state within the begun frame.
    control.polishItems();
    control.beginFrame();
    control.sync();
    control.render();
    control.endFrame();

    // Rendering the scene may change what is current, and the calls below need this context.
    context.makeCurrent(&surface);
    QOpenGLFunctions* gl = context.functions();
    // Read back straight into the buffer, then turned in place from
    // OpenGL's rows (bottom up, RGBA) into the surface's (top down, ARGB8888
    // of the machine's order), both premultiplied: no copy of a frame is
    // kept beside the buffers.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    // Rows of 4-byte pixels always meet this alignment, so they arrive unpadded, as
    // glReadbackToArgb expects.
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glReadPixels(0, 0, pixels.width(), pixels.height(), GL_RGBA, GL_UNSIGNED_BYTE, out.pixels);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadbackToArgb(out.pixels, pixels);
    return true;
}

} // namespace berthline
