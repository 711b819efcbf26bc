/*
 * Shows or hides the one shared tooltip as an item's text, flag or window changes. The setters,
 * completion and window changes lead to updateTooltip(), which decides afresh from the current
 * state, so they may come in any order.
 */
#include "ui/panel/FloatingTooltipAnchor.h"

#include "ui/panel/FloatingTooltipPanel.h"

#include <QQuickWindow>

namespace berthline {

FloatingTooltipAnchor::FloatingTooltipAnchor(QQuickItem* parent)
    : QQuickItem(parent) {}

FloatingTooltipAnchor::~FloatingTooltipAnchor() {
    // Cut first, so that no visibility change calls updateTooltip() during teardown.
    disconnect(_windowVisibility);
    FloatingTooltipPanel::shared().hide();
}

void FloatingTooltipAnchor::setText(const QString& text) {
    if (text == _text) {
        return;
    }
    _text = text;
    emit textChanged();
    updateTooltip();
}

void FloatingTooltipAnchor::setIsVisible(bool visible) {
    if (visible == _isVisible) {
        return;
    }
    _isVisible = visible;
    emit isVisibleChanged();
    updateTooltip();
}

void FloatingTooltipAnchor::componentComplete() {
    QQuickItem::componentComplete();
    updateTooltip();
}

void FloatingTooltipAnchor::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change != ItemSceneChange) {
        return;
    }
    // The former window must no longer drive this anchor.
    disconnect(_windowVisibility);
    _window = data.window;
    if (_window) {
        // A panel that closes under the pointer sends no hover leave; its
        // anchors still must not leave a tooltip floating on screen.
        _windowVisibility =
            connect(_window, &QWindow::visibleChanged, this, &FloatingTooltipAnchor::updateTooltip);
    }
    // Until the item is complete, this is left to componentComplete().
    if (isComponentComplete()) {
        updateTooltip();
    }
}

void FloatingTooltipAnchor::updateTooltip() {
    QQuickWindow* const shownIn = window();
    // A window shown through a presenter counts even while it is not visible itself.
    if (_text.isEmpty() || !_isVisible || shownIn == nullptr ||
        (!shownIn->isVisible() && !FloatingTooltipPanel::presents(shownIn))) {
        FloatingTooltipPanel::shared().hide();
        return;
    }
    // Only the corner is moved to screen coordinates: a 30×16 item at (10, 20) in a window at
    // (100, 200) gives (110, 220), still 30×16.
    const QRectF inScene = mapRectToScene(boundingRect());
    const QPointF topLeft = shownIn->mapToGlobal(inScene.topLeft());
    FloatingTooltipPanel::shared().show(_text, QRectF(topLeft, inScene.size()), shownIn);
}

} // namespace berthline
