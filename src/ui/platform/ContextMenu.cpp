#include "ui/platform/ContextMenu.h"

#include "desktop/DisplaySession.h"
#include "desktop/X11Helpers.h"
#include "ui/platform/Appearance.h"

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

namespace {
ContextMenu::Presenter& presenter() {
    static ContextMenu::Presenter shared;
    return shared;
}
} // namespace

void ContextMenu::setPresenter(Presenter presenter_) {
    presenter() = std::move(presenter_);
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
    if (const Presenter& shown = presenter(); shown) {
        auto* item = qobject_cast<QQuickItem*>(parent());
        if (shown(*_menu, item != nullptr ? item->window() : nullptr)) {
            return;
        }
    }
    attachToWindow();
    // Types the menu's X11 window as a pop-up menu. Qt leaves it a normal
    // window, which a Wayland compositor gives the keyboard to when it maps on
    // XWayland, taking it from the panel, and hands to something else when it
    // closes: the panel would see no key after its row's menu. A pop-up menu
    // gets keys through its grab and leaves the keyboard where it was.
    x11::markAsPopupMenu(*_menu);
    // In the panel's palette, which may differ from the desktop's.
    _menu->setPalette(Appearance::shared().palette());
    _menu->popup(screenPosition.toPoint());
}

void ContextMenu::attachToWindow() {
    // On Wayland a menu is a pop-up of the window it belongs to, placed
    // relative to it; without that window it would open as a window of its
    // own wherever the compositor puts one.
    if (!popupsNeedParentWindow()) {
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

void ContextMenu::setCaption(const QString& caption) {
    if (caption == _caption) {
        return;
    }
    _caption = caption;
    if (_menu) {
        rebuild();
    }
    emit captionChanged();
}

void ContextMenu::rebuild() {
    _menu->clear();
    if (!_caption.isEmpty()) {
        // Shown as written: "&" would otherwise mark a shortcut letter, and a
        // tab would start the shortcut column.
        QString text = _caption;
        text.replace(QLatin1Char('&'), QLatin1String("&&"))
            .replace(QLatin1Char('\t'), QLatin1Char(' '));
        _menu->addAction(text)->setEnabled(false);
        _menu->addSeparator();
    }
    for (int index = 0; index < _items.size(); ++index) {
        if (_items.at(index).isEmpty()) {
            _menu->addSeparator();
            continue;
        }
        // Texts are shown as they are: a '&' in a project's name is no
        // shortcut.
        QString text = _items.at(index);
        text.replace(QLatin1Char('&'), QLatin1String("&&"))
            .replace(QLatin1Char('\t'), QLatin1Char(' '));
        QAction* action = _menu->addAction(text);
        connect(action, &QAction::triggered, this, [this, index] { emit triggered(index); });
    }
}

} // namespace berthline
