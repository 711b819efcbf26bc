/*
 * Turns the seat's pointer and keyboard events into a lit item, a chosen item or a closed menu.
 * The static listeners get the menu back from libwayland's `data` pointer and pass each event on
 * to it. Pointer and keys share `_hovered`, the index of the lit item or -1, and a change of it
 * redraws the menu. A choice by either closes the menu first and triggers the action later, from
 * the event loop. Key events are read through `_keys`, which depends on the keymap and modifier
 * events having been taken before them.
 */
#include "desktop/LayerMenu.h"

#include "base/Logger.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>

// The seat's pointer and keyboard over the menu: hovering, choosing, and
// closing on a click elsewhere or Escape. Keys in the user's layout, through
// the compositor's keymap (see XkbKeyboard).

namespace berthline {

namespace {

bool canChoose(const LayerMenuItem& item) {
    return !item.separator && item.enabled;
}

// The items in `matches`, in the menu's order: the only one is chosen,
// else the next after `hovered` is lit, round to the first.
MenuKeyMatch nextOf(const std::vector<int>& matches, int hovered) {
    if (matches.empty()) {
        return {};
    }
    if (matches.size() == 1) {
        return {matches.front(), true};
    }
    // The indices ascend, since matchMenuKey() collects them in item order, so the first one above
    // `hovered` is the nearest. With matches 1, 4 and 6, hovered 4 gives 6, and hovered 6 falls
    // through to 1.
    for (const int index : matches) {
        if (index > hovered) {
            return {index, false};
        }
    }
    return {matches.front(), false};
}

} // namespace

// Access keys go before labels: one enabled item marked with the typed letter is enough for label
// beginnings to be ignored. With "Open" marked O and "Options" unmarked, "o" chooses Open at once;
// with neither marked, both match and repeated presses light them in turn.
MenuKeyMatch matchMenuKey(const std::vector<LayerMenuItem>& items, int hovered,
                          const QString& text) {
    // An empty string is a prefix of any label, so without this test a key that types nothing
    // would match every item that can be chosen.
    if (text.isEmpty() || !text.front().isPrint() || text.front().isSpace()) {
        return {};
    }
    const QString typed = text.toCaseFolded();
    std::vector<int> marked;
    std::vector<int> starting;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const LayerMenuItem& item = items[i];
        if (!canChoose(item)) {
            continue;
        }
        if (!item.accessKey.isEmpty() && item.accessKey.toCaseFolded() == typed) {
            marked.push_back(static_cast<int>(i));
        }
        if (item.label.toCaseFolded().startsWith(typed)) {
            starting.push_back(static_cast<int>(i));
        }
    }
    return nextOf(marked.empty() ? starting : marked, hovered);
}

// The listeners of the seat's pointer and keyboard: libwayland calls them
// with the menu as `data`.
struct LayerMenuListeners {
    static LayerMenu& menu(void* data) { return *static_cast<LayerMenu*>(data); }

    static void pointerEnter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface,
                             wl_fixed_t x, wl_fixed_t y) {
        // Enter carries a position of its own, so it counts as a first motion; pointerMotion()
        // ignores the null pointer and zero time passed here.
        if (surface == menu(data)._surface) {
            pointerMotion(data, nullptr, 0, x, y);
        }
    }
    static void pointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
        // No item's rectangle reaches negative coordinates, so this point puts out the lit item.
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
    // libwayland aborts when an event arrives whose listener entry is null, so events of no use to
    // the menu still need an empty function.
    static void pointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
    static void pointerFrame(void*, wl_pointer*) {}
    static void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
    static void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
    static void pointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
    static void pointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

    static void keyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                               std::uint32_t size) {
        menu(data)._keys.takeKeymapEvent(format, fd, size);
    }
    static void keyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void keyboardKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t,
                            std::uint32_t key, std::uint32_t state) {
        menu(data).key(key, state);
    }
    static void keyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                                  std::uint32_t latched, std::uint32_t locked,
                                  std::uint32_t group) {
        menu(data)._keys.takeModifiers(depressed, latched, locked, group);
    }
    // Nothing here repeats a held key by timer, so holding an arrow moves the highlight one step.
    static void keyboardRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

    // Filled by position, in the protocol's order of events. Some entries share a signature, such
    // as the last two, so swapping them would still compile.
    static constexpr wl_pointer_listener pointer{
        pointerEnter, pointerLeave,      pointerMotion,   pointerButton,       pointerAxis,
        pointerFrame, pointerAxisSource, pointerAxisStop, pointerAxisDiscrete, pointerAxisValue120,
    };
    static constexpr wl_keyboard_listener keyboard{
        keyboardKeymap, keyboardEnter,     keyboardLeave,
        keyboardKey,    keyboardModifiers, keyboardRepeatInfo,
    };
};

// libwayland keeps these pointers rather than copies: the tables are static, and the menu must
// stay at its address while the listeners are in use.
WaylandGlobals::SeatListeners LayerMenu::seatListeners() {
    return {&LayerMenuListeners::pointer, &LayerMenuListeners::keyboard, this, nullptr};
}

void LayerMenu::hover(int index) {
    if (index != _hovered) {
        _hovered = index;
        draw();
    }
}

// Steps over separators and disabled items, round the ends; `step` is 1 or -1. With 5 items, -1
// from item 0 gives (0 - 1 + 5) % 5 = 4. With nothing lit, it starts at the first or the last
// item. At most `count` tries are made, so a menu with nothing to choose keeps its hover and the
// loop ends.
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

void LayerMenu::hoverFromEnd(int step) {
    const int was = _hovered;
    // Set directly, not through hover(), so that no frame without a highlight is drawn on the way.
    _hovered = -1;
    moveHover(step);
    // moveHover() found nothing to light and so drew nothing; the old highlight still has to be
    // painted away.
    if (_hovered < 0 && was >= 0) {
        draw();
    }
}

void LayerMenu::choose(int index) {
    // Also catches the -1 that key() passes when Return is pressed with nothing lit; the menu then
    // stays open.
    if (index < 0 || index >= static_cast<int>(_items.size())) {
        return;
    }
    // Taken before close(), so nothing after it needs `_items`. The QPointer turns null if the
    // action is deleted before the timer fires.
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
    // Wayland's button events carry no position, so pointerButton() relies on this one.
    _pointerAt = at;
    hover(itemAt(at));
}

void LayerMenu::pointerButton(std::uint32_t button, std::uint32_t state) {
    if (!isOpen() || (button != BTN_LEFT && button != BTN_RIGHT)) {
        return;
    }
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
        // The surface can be larger than the menu drawn on it, so clicks beside the menu arrive
        // here too.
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
    // Cleared on release, so the next choice needs its own press inside. Releasing where nothing
    // is lit leaves the menu open.
    _pressedInside = false;
}

void LayerMenu::key(std::uint32_t code, std::uint32_t state) {
    if (!isOpen() || state != WL_KEYBOARD_KEY_STATE_PRESSED) {
        return;
    }
    const ForwardedKey key = _keys.key(code);
    switch (key.key) {
    case Qt::Key_Escape:
        Logger::shell().debug("Escape pressed; closing the tray's menu");
        close();
        return;
    case Qt::Key_Up:
    case Qt::Key_Backtab:
        moveHover(-1);
        return;
    case Qt::Key_Down:
    case Qt::Key_Tab:
        moveHover(1);
        return;
    case Qt::Key_Home:
    case Qt::Key_PageUp:
        hoverFromEnd(1);
        return;
    case Qt::Key_End:
    case Qt::Key_PageDown:
        hoverFromEnd(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        choose(_hovered);
        return;
    default:
        break;
    }
    // A letter, alone or with Alt as other menus take an access key; the
    // shortcuts of Control and Super are not the menu's.
    const Qt::KeyboardModifiers modifiers = _keys.modifiers();
    if (modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::MetaModifier)) {
        return;
    }
    // `_hovered` is where the search goes on from, so pressing the same letter again moves to the
    // next match.
    const MenuKeyMatch match = matchMenuKey(_items, _hovered, key.text);
    if (match.index < 0) {
        return;
    }
    if (match.choose) {
        Logger::shell().debug("Key \"%s\" chose an item of the tray's menu",
                              qUtf8Printable(key.text));
        choose(match.index);
        return;
    }
    hover(match.index);
}

} // namespace berthline
