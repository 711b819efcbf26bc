#include "ui/platform/ContextMenu.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QQuickItem>
#include <QQuickWindow>

namespace berthline {

ContextMenu::ContextMenu(QObject* parent)
    : QObject(parent) {}

ContextMenu::~ContextMenu() = default;

void ContextMenu::setItems(const QStringList& items) {
    if (items == _items) {
        return;
    }
    _items = items;
    if (_menu) {
        rebuild();
    }
    emit itemsChanged();
}

bool ContextMenu::isOpen() const {
    return _menu && _menu->isVisible();
}

void ContextMenu::popup() {
    popupAt(QCursor::pos());
}

void ContextMenu::popupAt(QPointF screenPosition) {
    if (!_menu) {
        // A top-level widget with no parent: the menu lives in its own
        // pop-up window and is deleted with this object.
        _menu = std::make_unique<QMenu>();
        connect(_menu.get(), &QMenu::aboutToShow, this, &ContextMenu::isOpenChanged);
        connect(_menu.get(), &QMenu::aboutToHide, this, &ContextMenu::isOpenChanged,
                Qt::QueuedConnection);
        rebuild();
    }
    attachToWindow();
    _menu->popup(screenPosition.toPoint());
}

void ContextMenu::attachToWindow() {
    // On Wayland a menu is a pop-up of the window it belongs to, placed
    // relative to it; without that window it would open as a window of its
    // own wherever the compositor puts one.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return;
    }
    auto* item = qobject_cast<QQuickItem*>(parent());
    QWindow* owner = item != nullptr ? item->window() : nullptr;
    if (owner == nullptr) {
        return;
    }
    _menu->winId();
    if (QWindow* handle = _menu->windowHandle(); handle != nullptr) {
        handle->setTransientParent(owner);
    }
}

void ContextMenu::close() {
    if (_menu) {
        _menu->close();
    }
}

void ContextMenu::rebuild() {
    _menu->clear();
    for (int index = 0; index < _items.size(); ++index) {
        if (_items.at(index).isEmpty()) {
            _menu->addSeparator();
            continue;
        }
        QAction* action = _menu->addAction(_items.at(index));
        connect(action, &QAction::triggered, this, [this, index] { emit triggered(index); });
    }
}

} // namespace berthline
