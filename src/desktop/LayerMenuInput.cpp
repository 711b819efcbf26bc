#include "desktop/LayerMenu.h"

#include "base/Logger.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>

// The seat's pointer and keyboard over the menu: hovering, choosing, and
// closing on a click elsewhere or Escape.

namespace berthline {

// The listeners of the seat's pointer and keyboard: libwayland calls them
// with the menu as `data`.
struct LayerMenuListeners {
    static LayerMenu& menu(void* data) { return *static_cast<LayerMenu*>(data); }

    static void pointerEnter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface,
                             wl_fixed_t x, wl_fixed_t y) {
        if (surface == menu(data)._surface) {
            pointerMotion(data, nullptr, 0, x, y);
        }
    }
    static void pointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
        menu(data).pointerMoved(QPoint(-1, -1));
    }
    static void pointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        LayerMenu& m = menu(data);
        if (m.isOpen()) {
            m.pointerMoved(QPoint(wl_fixed_to_int(x), wl_fixed_to_int(y)));
        }
    }
    static void pointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t,
                              std::uint32_t button, std::uint32_t state) {
        menu(data).pointerButton(button, state);
    }
    static void pointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
    static void pointerFrame(void*, wl_pointer*) {}
    static void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
    static void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
    static void pointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
    static void pointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

    static void keyboardKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) {
        // Keys are read by their codes, which need no keymap.
        ::close(fd);
    }
    static void keyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void keyboardKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t,
                            std::uint32_t key, std::uint32_t state) {
        menu(data).key(key, state);
    }
    static void keyboardModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t, std::uint32_t) {}
    static void keyboardRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

    static constexpr wl_pointer_listener pointer{
        pointerEnter, pointerLeave,      pointerMotion,   pointerButton,       pointerAxis,
        pointerFrame, pointerAxisSource, pointerAxisStop, pointerAxisDiscrete, pointerAxisValue120,
    };
    static constexpr wl_keyboard_listener keyboard{
        keyboardKeymap, keyboardEnter,     keyboardLeave,
        keyboardKey,    keyboardModifiers, keyboardRepeatInfo,
    };
};

WaylandGlobals::SeatListeners LayerMenu::seatListeners() {
    return {&LayerMenuListeners::pointer, &LayerMenuListeners::keyboard, this, nullptr};
}

void LayerMenu::hover(int index) {
    if (index != _hovered) {
        _hovered = index;
        draw();
    }
}

void LayerMenu::moveHover(int step) {
    const int count = static_cast<int>(_items.size());
    int index = _hovered;
    for (int tried = 0; tried < count; ++tried) {
        index = index < 0 ? (step > 0 ? 0 : count - 1) : (index + step + count) % count;
        if (!_items[static_cast<std::size_t>(index)].separator &&
            _items[static_cast<std::size_t>(index)].enabled) {
            hover(index);
            return;
        }
    }
}

void LayerMenu::choose(int index) {
    if (index < 0 || index >= static_cast<int>(_items.size())) {
        return;
    }
    const QPointer<QAction> action = _items[static_cast<std::size_t>(index)].action;
    close();
    // After the menu is gone, as a menu's choice is: the action may open the
    // panel or quit.
    if (action) {
        QTimer::singleShot(0, action, [action] {
            if (action) {
                action->trigger();
            }
        });
    }
}

void LayerMenu::pointerMoved(QPoint at) {
    _pointerAt = at;
    hover(itemAt(at));
}

void LayerMenu::pointerButton(std::uint32_t button, std::uint32_t state) {
    if (!isOpen() || (button != BTN_LEFT && button != BTN_RIGHT)) {
        return;
    }
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
        if (!_menuRect.contains(_pointerAt)) {
            Logger::shell().debug("Click outside the tray's menu; closing it");
            close();
            return;
        }
        _pressedInside = true;
        return;
    }
    // A release chooses the item under it, after a press on the menu: the
    // release of the click that opened the menu is not a choice.
    if (_pressedInside && _hovered >= 0) {
        choose(_hovered);
    }
    _pressedInside = false;
}

void LayerMenu::key(std::uint32_t key, std::uint32_t state) {
    if (!isOpen() || state != WL_KEYBOARD_KEY_STATE_PRESSED) {
        return;
    }
    switch (key) {
    case KEY_ESC:
        Logger::shell().debug("Escape pressed; closing the tray's menu");
        close();
        break;
    case KEY_UP:
        moveHover(-1);
        break;
    case KEY_DOWN:
        moveHover(1);
        break;
    case KEY_ENTER:
    case KEY_KPENTER:
    case KEY_SPACE:
        choose(_hovered);
        break;
    default:
        break;
    }
}

} // namespace berthline
