#pragma once

#include <QSize>
#include <QtGlobal>

class QOpenGLContext;
class QQuickRenderControl;
class QQuickWindow;
class QSurface;

namespace berthline {

struct ShmBuffer;

// A Qt Quick scene made with a render control, drawn with OpenGL into a
// texture of its own and read back into the shared memory of a surface's
// buffer: the frames of the layer panel and of its tooltip, which share one
// OpenGL context. The scene is laid out in the surface's units and drawn at
// `scale` device pixels to the unit, whatever the density of the screen Qt
// gave its window.
class SceneReadback {
public:
    SceneReadback() = default;
    SceneReadback(const SceneReadback&) = delete;
    SceneReadback& operator=(const SceneReadback&) = delete;

    // Draws `window`'s scene, made with `control`, into `out` (its whole
    // size, in pixels), with `context` made current on `surface`; false when
    // it cannot, `out` then left as it was.
    bool draw(QQuickRenderControl& control, QQuickWindow& window, QOpenGLContext& context,
              QSurface& surface, qreal scale, ShmBuffer& out);
    // Lets go of the texture; `context` is current, or gone with it.
    void release(QOpenGLContext* context);

private:
    bool ensureTarget(QQuickWindow& window, QOpenGLContext& context, QSize pixels, qreal scale);

    unsigned _texture = 0;
    unsigned _framebuffer = 0;
    QSize _pixels;
    qreal _scale = 0;
};

} // namespace berthline
