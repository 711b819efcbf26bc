#pragma once

#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickRenderControl;
class QQuickWindow;
class QWindow;

namespace berthline {

// The one tooltip window of the process: a transparent, frameless tooltip
// window that never takes focus and lets every pointer event through. It is
// created on the first `show` and kept until the application ends; every
// anchor shares it, so the last `show` wins and any `hide` hides it.
class FloatingTooltipPanel final {
public:
    static FloatingTooltipPanel& shared();

    // Draws the tooltips of a window that is not on screen itself (the
    // panel drawn on a layer surface), in place of the tooltip window: the
    // same content in a window made with `renderControl` and never shown,
    // the size of the content, handed to `show` with the bubble's part of
    // it (the rest is the shadow's room) and the anchor.
    struct Presenter {
        QWindow* owner = nullptr;
        QQuickRenderControl* renderControl = nullptr;
        std::function<void(QQuickWindow& scene, const QRectF& anchorRect, const QRectF& bubble)>
            show;
        std::function<void()> hide;
    };
    static void setPresenter(Presenter presenter);
    // Whether `window`'s tooltips are drawn by the presenter.
    static bool presents(const QWindow* window);

    FloatingTooltipPanel(const FloatingTooltipPanel&) = delete;
    FloatingTooltipPanel& operator=(const FloatingTooltipPanel&) = delete;

    // Shows `text` centred under `anchorRect` (screen coordinates, y down)
    // with a gap of 4 between the anchor's bottom edge and the bubble.
    // `owner` is the window the anchor is in: on Wayland, where a window
    // knows no screen position, the tooltip is placed relative to it.
    void show(const QString& text, const QRectF& anchorRect, QWindow* owner = nullptr);
    // Takes the window off screen, if it exists.
    void hide();

    bool isShown() const;
    QString text() const;
    // Where the bubble itself is drawn, in screen coordinates (the window is
    // larger by the room its shadow needs).
    QRectF bubbleRect() const;
    QQuickWindow* window() const { return _panel.get(); }

    static constexpr double kGap = 4.0;

private:
    FloatingTooltipPanel() = default;
    ~FloatingTooltipPanel() = default;
    bool create();
    bool createEngine();
    std::unique_ptr<QQuickItem> createContent();
    bool createDrawn(QQuickRenderControl* renderControl);
    void destroyDrawn();
    void destroy();
    // The content's bubble for `text`, in its own coordinates.
    static QRectF layOut(QQuickItem& content, const QString& text);

    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<QQuickWindow> _panel;
    std::unique_ptr<QQuickItem> _content;
    // The presenter's: the content in a window made with its render control.
    std::unique_ptr<QQuickWindow> _drawn;
    std::unique_ptr<QQuickItem> _drawnContent;
    QQuickRenderControl* _drawnControl = nullptr;
};

} // namespace berthline
