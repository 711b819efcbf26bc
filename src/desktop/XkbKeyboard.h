#pragma once

#include <QString>
#include <Qt>

#include <cstdint>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace berthline {

// The Qt key, the modifiers' effect aside, for a key's evdev code, and its
// text on a US keyboard (empty for keys that type nothing).
struct ForwardedKey {
    int key = 0;
    QString text;
};
ForwardedKey forwardedKey(std::uint32_t code, bool shift);

// The Qt key for an xkb key symbol our surfaces answer, 0 for the others.
int qtKeyForKeysym(std::uint32_t keysym);

// A Wayland keyboard as our own surfaces read it: the keymap the compositor
// sends (wl_keyboard.keymap), the modifiers' state it sends after, and the
// key and text each evdev code gives in the user's layout. Without a keymap,
// or with one that cannot be read, keys are read by their codes on a US
// layout and the modifiers by xkb's usual bits.
//
// The keymap is the compositor's, so not trusted: a bad descriptor, a map
// shorter than said or one that does not compile leaves the US reading.
class XkbKeyboard {
public:
    XkbKeyboard() = default;
    ~XkbKeyboard();
    XkbKeyboard(const XkbKeyboard&) = delete;
    XkbKeyboard& operator=(const XkbKeyboard&) = delete;

    // Reads the keymap of `size` bytes in `fd` (XKB_V1 text); the caller
    // keeps and closes `fd`. True when the keymap is now the one in use;
    // false when it could not be read, and keys are read as on a US layout.
    bool takeKeymap(std::int32_t fd, std::uint32_t size);
    // wl_keyboard.keymap as the compositor sends it: an XKB_V1 keymap is
    // taken (any other format leaves the keys as they are read now), and
    // `fd`, which the event handed over, is closed either way.
    void takeKeymapEvent(std::uint32_t format, std::int32_t fd, std::uint32_t size);
    // The modifiers' masks and the layout's group (wl_keyboard.modifiers).
    void takeModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                       std::uint32_t group);

    bool hasKeymap() const { return _state != nullptr; }
    Qt::KeyboardModifiers modifiers() const { return _modifiers; }
    // The Qt key (see qtKeyForKeysym; 0 for keys we do not answer) and the
    // text the key with evdev `code` gives with the modifiers as they are.
    ForwardedKey key(std::uint32_t code) const;

private:
    void dropKeymap();

    xkb_context* _context = nullptr;
    xkb_keymap* _keymap = nullptr;
    xkb_state* _state = nullptr;
    Qt::KeyboardModifiers _modifiers;
};

} // namespace berthline
