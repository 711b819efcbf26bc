#include "ui/panel/FloatingTooltipPanel.h"

#include "desktop/DisplaySession.h"
#include "desktop/X11Helpers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace berthline {

FloatingTooltipPanel& FloatingTooltipPanel::shared() {
    // Never released while the application runs. The window goes just before
    // the application object does, while the window system is still there.
    static FloatingTooltipPanel* instance = [] {
        auto* panel = new FloatingTooltipPanel;
        qAddPostRoutine([] { FloatingTooltipPanel::shared().destroy(); });
        return panel;
    }();
    return *instance;
}

bool FloatingTooltipPanel::createEngine() {
    if (_engine) {
        return true;
    }
    if (QCoreApplication::instance() == nullptr) {
        return false;
    }
    // An engine of its own: the tooltip outlives every panel and every
    // engine that shows it.
    _engine = std::make_unique<QQmlEngine>();
    _engine->addImportPath(QStringLiteral(":/qt/qml"));
    return true;
}

std::unique_ptr<QQuickItem> FloatingTooltipPanel::createContent() {
    if (!createEngine()) {
        return nullptr;
    }
    QQmlComponent component(_engine.get(),
                            QUrl(QStringLiteral("qrc:/qt/qml/Berthline/Panel/TooltipContent.qml")));
    std::unique_ptr<QObject> object(component.create());
    if (qobject_cast<QQuickItem*>(object.get()) == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<QQuickItem>(static_cast<QQuickItem*>(object.release()));
}

bool FloatingTooltipPanel::create() {
    if (_panel) {
        return true;
    }
    std::unique_ptr<QQuickItem> content = createContent();
    if (!content) {
        return false;
    }
    auto window = std::make_unique<QQuickWindow>();
    window->setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                     Qt::WindowDoesNotAcceptFocus);
    window->setColor(Qt::transparent);
    content->setParentItem(window->contentItem());

    _content = std::move(content);
    _panel = std::move(window);
    return true;
}

bool FloatingTooltipPanel::createDrawn(QQuickRenderControl* renderControl) {
    if (_drawn && _drawnControl == renderControl) {
        return true;
    }
    destroyDrawn();
    std::unique_ptr<QQuickItem> content = createContent();
    if (!content) {
        return false;
    }
    auto window = std::make_unique<QQuickWindow>(renderControl);
    window->setColor(Qt::transparent);
    content->setParentItem(window->contentItem());
    _drawnContent = std::move(content);
    _drawn = std::move(window);
    _drawnControl = renderControl;
    return true;
}

void FloatingTooltipPanel::destroyDrawn() {
    _drawnContent.reset();
    _drawn.reset();
    _drawnControl = nullptr;
}

void FloatingTooltipPanel::destroy() {
    destroyDrawn();
    _content.reset();
    _panel.reset();
    _engine.reset();
}

namespace {
FloatingTooltipPanel::Presenter& presenter() {
    static FloatingTooltipPanel::Presenter shared;
    return shared;
}
} // namespace

void FloatingTooltipPanel::setPresenter(Presenter presenter_) {
    // The window made with the last presenter's render control goes before
    // that control may.
    if (presenter().renderControl != presenter_.renderControl) {
        shared().destroyDrawn();
    }
    presenter() = std::move(presenter_);
}

bool FloatingTooltipPanel::presents(const QWindow* window) {
    return window != nullptr && presenter().owner == window && presenter().show &&
           presenter().renderControl != nullptr;
}

QRectF FloatingTooltipPanel::layOut(QQuickItem& content, const QString& text) {
    content.setProperty("text", text);
    const double margin = content.property("margin").toDouble();
    const double width = content.property("bubbleWidth").toDouble();
    const double height = content.property("bubbleHeight").toDouble();
    content.setSize(QSizeF(width + 2 * margin, height + 2 * margin));
    return {margin, margin, width, height};
}

void FloatingTooltipPanel::show(const QString& text, const QRectF& anchorRect, QWindow* owner) {
    if (presents(owner)) {
        if (!createDrawn(presenter().renderControl)) {
            return;
        }
        const QRectF bubble = layOut(*_drawnContent, text);
        _drawn->resize(static_cast<int>(std::ceil(bubble.width() + 2 * bubble.x())),
                       static_cast<int>(std::ceil(bubble.height() + 2 * bubble.y())));
        presenter().show(*_drawn, anchorRect, bubble);
        return;
    }
    if (!create()) {
        return;
    }
    if (popupsNeedParentWindow() && owner != nullptr && _panel->transientParent() != owner) {
        // A tooltip with a parent window becomes a pop-up placed next to
        // that window; without one, Wayland would make it a window of its
        // own, placed (or tiled) wherever the compositor likes.
        _panel->hide();
        _panel->setTransientParent(owner);
    }
    const QRectF bubble = layOut(*_content, text);
    const double margin = bubble.x();
    const double width = bubble.width();
    const double height = bubble.height();
    double left = anchorRect.center().x() - width * 0.5;
    const double top = anchorRect.bottom() + kGap;
    // Centred under its control, but never past the screen's edge: a
    // control at the end of a panel at the screen's corner would leave half
    // of it off screen.
    if (const QScreen* screen = QGuiApplication::screenAt(anchorRect.center().toPoint())) {
        const QRect area = screen->availableGeometry();
        // The window, shadow and all, stays a gap inside the edges.
        const double lowest = area.left() + kGap + margin;
        left = std::clamp(left, lowest, std::max(lowest, area.right() + 1 - kGap - margin - width));
    }

    _panel->setGeometry(static_cast<int>(std::round(left - margin)),
                        static_cast<int>(std::round(top - margin)),
                        static_cast<int>(std::ceil(width + 2 * margin)),
                        static_cast<int>(std::ceil(height + 2 * margin)));
    // Without a compositing manager X shows the transparent parts of a
    // window as black, so the tooltip is cut to its bubble (and goes without
    // its soft shadow) instead.
    if (x11::screenIsComposited()) {
        _panel->setMask(QRegion());
    } else {
        QPainterPath shape;
        shape.addRoundedRect(bubble, _content->property("radius").toDouble(),
                             _content->property("radius").toDouble());
        _panel->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    _panel->setOpacity(1.0);
    _panel->show();
    // xcb gives the window its empty input shape only when the flag changes
    // on a mapped window; setting it again on each showing keeps every
    // click and hover going to what lies below.
    _panel->setFlag(Qt::WindowTransparentForInput, false);
    _panel->setFlag(Qt::WindowTransparentForInput, true);
    _panel->raise();
}

void FloatingTooltipPanel::hide() {
    if (presenter().hide) {
        presenter().hide();
    }
    if (!_panel) {
        return;
    }
    _panel->hide();
    _panel->setOpacity(0.0);
}

bool FloatingTooltipPanel::isShown() const {
    return _panel && _panel->isVisible() && _panel->opacity() > 0.0;
}

QString FloatingTooltipPanel::text() const {
    return _content ? _content->property("text").toString() : QString();
}

QRectF FloatingTooltipPanel::bubbleRect() const {
    if (!_panel || !_content) {
        return {};
    }
    const double margin = _content->property("margin").toDouble();
    return {_panel->x() + margin, _panel->y() + margin,
            _content->property("bubbleWidth").toDouble(),
            _content->property("bubbleHeight").toDouble()};
}

} // namespace berthline
