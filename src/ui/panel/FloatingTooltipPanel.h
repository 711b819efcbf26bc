#pragma once

#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickItem;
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
    // panel drawn on a layer surface), in place of the tooltip window.
    struct Presenter {
        QWindow* owner = nullptr;
        std::function<void(const QString& text, const QRectF& anchorRect)> show;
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
    void destroy();

    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<QQuickWindow> _panel;
    std::unique_ptr<QQuickItem> _content;
};

} // namespace berthline
