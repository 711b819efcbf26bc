/*
 * Turns evdev key codes into Qt keys and the text they type. takeKeymapEvent passes the
 * compositor's keymap to takeKeymap, which compiles it into an xkb state; takeModifiers keeps that
 * state current, and key reads each code through it. Whether _state is null picks the path:
 * without one, takeModifiers reads fixed mask bits and key turns to forwardedKey. A new keymap
 * clears the modifiers, so they stay empty until the next takeModifiers.
 */
#include "desktop/XkbKeyboard.h"

#include "base/Logger.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client-protocol.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <string_view>

// Keys as our own Wayland surfaces read them: through the compositor's
// keymap in the user's layout, else by their codes on a US layout.

namespace berthline {

namespace {

// No keymap comes near this; a larger size is a bad message.
constexpr std::uint32_t kMaxKeymapBytes = 1U << 24;
// Beyond any evdev code, and far from where adding xkb's offset wraps.
constexpr std::uint32_t kMaxKeyCode = 0xffff;
// xkb numbers keys from 8 on.
constexpr std::uint32_t kXkbKeyOffset = 8;
// Without a keymap, the modifiers' bits in xkb's usual order.
constexpr std::uint32_t kShiftMask = 1U << 0;
// Bit 1, passed over here, is Lock; the fallback does not read it.
constexpr std::uint32_t kControlMask = 1U << 2;
constexpr std::uint32_t kAltMask = 1U << 3;
constexpr std::uint32_t kSuperMask = 1U << 6;

} // namespace

// The fallback table: only Shift changes the outcome, and a code it does not list gives an empty
// ForwardedKey.
ForwardedKey forwardedKey(std::uint32_t code, bool shift) {
    static constexpr std::string_view kLetters[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    // The codes within a letter row are consecutive, so the distance from the row's start indexes
    // its string. KEY_D is 2 past KEY_A and finds 'd' in "asdfghjkl"; Shift changes only the text
    // to 'D', and the key is Qt::Key_D either way.
    static constexpr std::uint32_t kRowStarts[] = {KEY_Q, KEY_A, KEY_Z};
    for (std::size_t row = 0; row < 3; ++row) {
        if (code >= kRowStarts[row] && code < kRowStarts[row] + kLetters[row].size()) {
            const char lower = kLetters[row][code - kRowStarts[row]];
            const char typed = shift ? static_cast<char>(lower - 'a' + 'A') : lower;
            return {Qt::Key_A + (lower - 'a'), QString(QLatin1Char(typed))};
        }
    }
    if (code >= KEY_1 && code <= KEY_0) {
        static constexpr char kShifted[] = "!@#$%^&*()";
        // evdev puts KEY_0 after KEY_9, so 0 needs its own case: digit 0, but index 9 in kShifted.
        // KEY_3 gives digit 3 and index 2, the '#'.
        const int digit = code == KEY_0 ? 0 : static_cast<int>(code - KEY_1) + 1;
        const int index = code == KEY_0 ? 9 : digit - 1;
        if (shift) {
            return {Qt::Key_Exclam, QString(QLatin1Char(kShifted[index]))};
        }
        return {Qt::Key_0 + digit, QString(QLatin1Char(static_cast<char>('0' + digit)))};
    }
    switch (code) {
    case KEY_ESC:
        return {Qt::Key_Escape, QString(QChar(0x1b))};
    case KEY_ENTER:
        return {Qt::Key_Return, QStringLiteral("\r")};
    case KEY_KPENTER:
        return {Qt::Key_Enter, QStringLiteral("\r")};
    case KEY_SPACE:
        return {Qt::Key_Space, QStringLiteral(" ")};
    case KEY_TAB:
        // Qt has a key of its own for Shift+Tab.
        return {shift ? Qt::Key_Backtab : Qt::Key_Tab, QStringLiteral("\t")};
    case KEY_BACKSPACE:
        return {Qt::Key_Backspace, QString(QChar(0x08))};
    case KEY_DELETE:
        return {Qt::Key_Delete, QString(QChar(0x7f))};
    case KEY_UP:
        // Keys that type nothing carry an empty text.
        return {Qt::Key_Up, {}};
    case KEY_DOWN:
        return {Qt::Key_Down, {}};
    case KEY_LEFT:
        return {Qt::Key_Left, {}};
    case KEY_RIGHT:
        return {Qt::Key_Right, {}};
    case KEY_HOME:
        return {Qt::Key_Home, {}};
    case KEY_END:
        return {Qt::Key_End, {}};
    case KEY_PAGEUP:
        return {Qt::Key_PageUp, {}};
    case KEY_PAGEDOWN:
        return {Qt::Key_PageDown, {}};
    // The menu key of common PC keyboards arrives as KEY_COMPOSE, so both codes are taken.
    case KEY_MENU:
    case KEY_COMPOSE:
        return {Qt::Key_Menu, {}};
    case KEY_F10:
        return {Qt::Key_F10, {}};
    case KEY_MINUS:
        return {shift ? Qt::Key_Underscore : Qt::Key_Minus,
                shift ? QStringLiteral("_") : QStringLiteral("-")};
    case KEY_DOT:
        return {shift ? Qt::Key_Greater : Qt::Key_Period,
                shift ? QStringLiteral(">") : QStringLiteral(".")};
    case KEY_COMMA:
        return {shift ? Qt::Key_Less : Qt::Key_Comma,
                shift ? QStringLiteral("<") : QStringLiteral(",")};
    case KEY_SLASH:
        return {shift ? Qt::Key_Question : Qt::Key_Slash,
                shift ? QStringLiteral("?") : QStringLiteral("/")};
    default:
        break;
    }
    return {};
}

// Maps a keysym to a Qt key, or 0 when it is not listed. Upper and lower case fold into one key
// because Qt's letter keys have no case: 'd' and 'D' are both 3 past their 'a' or 'A' and give
// Qt::Key_D.
int qtKeyForKeysym(std::uint32_t keysym) {
    if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z) {
        return Qt::Key_A + static_cast<int>(keysym - XKB_KEY_a);
    }
    if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z) {
        return Qt::Key_A + static_cast<int>(keysym - XKB_KEY_A);
    }
    if (keysym >= XKB_KEY_0 && keysym <= XKB_KEY_9) {
        return Qt::Key_0 + static_cast<int>(keysym - XKB_KEY_0);
    }
    switch (keysym) {
    case XKB_KEY_Escape:
        return Qt::Key_Escape;
    case XKB_KEY_Return:
        return Qt::Key_Return;
    case XKB_KEY_KP_Enter:
        return Qt::Key_Enter;
    case XKB_KEY_Tab:
        return Qt::Key_Tab;
    // Shift+Tab gives this keysym on the usual layouts, rather than Tab.
    case XKB_KEY_ISO_Left_Tab:
        return Qt::Key_Backtab;
    case XKB_KEY_space:
        return Qt::Key_Space;
    case XKB_KEY_BackSpace:
        return Qt::Key_Backspace;
    case XKB_KEY_Delete:
        return Qt::Key_Delete;
    case XKB_KEY_Up:
    // The keypad's navigation keysyms, sent while Num Lock is off, count as the plain ones.
    case XKB_KEY_KP_Up:
        return Qt::Key_Up;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
        return Qt::Key_Down;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
        return Qt::Key_Left;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
        return Qt::Key_Right;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
        return Qt::Key_Home;
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
        return Qt::Key_End;
    case XKB_KEY_Prior:
    case XKB_KEY_KP_Prior:
        return Qt::Key_PageUp;
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next:
        return Qt::Key_PageDown;
    case XKB_KEY_Menu:
        return Qt::Key_Menu;
    case XKB_KEY_F10:
        return Qt::Key_F10;
    case XKB_KEY_minus:
        return Qt::Key_Minus;
    case XKB_KEY_period:
        return Qt::Key_Period;
    case XKB_KEY_comma:
        return Qt::Key_Comma;
    case XKB_KEY_slash:
        return Qt::Key_Slash;
    default:
        break;
    }
    // The caller may still have text for such a key: Shift+3 on a US layout gives key 0 with the
    // text "#".
    return 0;
}

XkbKeyboard::~XkbKeyboard() {
    dropKeymap();
    if (_context) {
        xkb_context_unref(_context);
    }
}

// Afterwards _state is null, which puts key and takeModifiers on their fallback. The context is
// kept for the next keymap.
void XkbKeyboard::dropKeymap() {
    if (_state) {
        xkb_state_unref(_state);
        _state = nullptr;
    }
    if (_keymap) {
        xkb_keymap_unref(_keymap);
        _keymap = nullptr;
    }
}

// Owns `fd`: it is closed here whatever the format and the outcome, so takeKeymap must not close
// it.
void XkbKeyboard::takeKeymapEvent(std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        takeKeymap(fd, size);
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

// Replaces the keymap with the one in `fd`; on false no keymap is held and keys go by their codes.
bool XkbKeyboard::takeKeymap(std::int32_t fd, std::uint32_t size) {
    // Whatever comes of it, the keys after this are the new keyboard's: an
    // old keymap would read them wrong.
    dropKeymap();
    // The old modifiers belonged to the old keymap; keeping them could leave a Shift held that is
    // no longer down.
    _modifiers = {};
    struct stat info {};
    // Only as much as the file holds: reading a mapping past its end stops
    // the program.
    if (fd < 0 || size == 0 || size > kMaxKeymapBytes || ::fstat(fd, &info) != 0 ||
        !S_ISREG(info.st_mode) || info.st_size < static_cast<off_t>(size)) {
        Logger::shell().debug("The compositor's keymap (%u bytes) is not readable; keys by their "
                              "codes",
                              size);
        return false;
    }
    // Private, because newer versions of the seat protocol let the compositor refuse a shared
    // mapping.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        Logger::shell().debug("The compositor's keymap could not be mapped; keys by their codes");
        return false;
    }
    // Made at the first keymap and reused; if that failed, the next keymap tries again.
    if (!_context) {
        _context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (_context) {
            // Our own line says when a keymap fails; xkb's would go to stderr.
            xkb_context_set_log_level(_context, XKB_LOG_LEVEL_CRITICAL);
        }
    }
    const auto* text = static_cast<const char*>(mapped);
    // The text ends with a NUL within `size`, or at `size`.
    xkb_keymap* keymap =
        _context
            ? xkb_keymap_new_from_buffer(_context, text, ::strnlen(text, size),
                                         XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
            : nullptr;
    ::munmap(mapped, size);
    // The keymap is compiled by now and no longer needs the mapped text. A null state covers a
    // failed context, keymap or state alike.
    xkb_state* state = keymap ? xkb_state_new(keymap) : nullptr;
    if (!state) {
        if (keymap) {
            xkb_keymap_unref(keymap);
        }
        Logger::shell().debug("The compositor's keymap could not be read; keys by their codes");
        return false;
    }
    // Set only once both exist, so the two members are either both held or both null.
    _keymap = keymap;
    _state = state;
    return true;
}

void XkbKeyboard::takeModifiers(std::uint32_t depressed, std::uint32_t latched,
                                std::uint32_t locked, std::uint32_t group) {
    Qt::KeyboardModifiers modifiers;
    if (_state) {
        // The compositor sends finished masks, so they replace the state's own. Wayland gives a
        // single effective layout, which goes in as the locked one with the other two at 0.
        xkb_state_update_mask(_state, depressed, latched, locked, 0, 0, group);
        const auto active = [this](const char* name) {
            // xkb answers -1 for a modifier the keymap does not have, which would count as true
            // without the comparison.
            return xkb_state_mod_name_is_active(_state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
        };
        modifiers.setFlag(Qt::ShiftModifier, active(XKB_MOD_NAME_SHIFT));
        modifiers.setFlag(Qt::ControlModifier, active(XKB_MOD_NAME_CTRL));
        modifiers.setFlag(Qt::AltModifier, active(XKB_MOD_NAME_ALT));
        modifiers.setFlag(Qt::MetaModifier, active(XKB_MOD_NAME_LOGO));
    } else {
        // Locked modifiers are left out here, and so is the group, as there are no layouts to
        // choose from. A `depressed` of 5 has bits 0 and 2 set: Shift and Control.
        const std::uint32_t mods = depressed | latched;
        modifiers.setFlag(Qt::ShiftModifier, (mods & kShiftMask) != 0);
        modifiers.setFlag(Qt::ControlModifier, (mods & kControlMask) != 0);
        modifiers.setFlag(Qt::AltModifier, (mods & kAltMask) != 0);
        modifiers.setFlag(Qt::MetaModifier, (mods & kSuperMask) != 0);
    }
    _modifiers = modifiers;
}

// Reads one key with the modifiers last taken, and changes nothing in the state.
ForwardedKey XkbKeyboard::key(std::uint32_t code) const {
    if (code > kMaxKeyCode) {
        return {};
    }
    if (!_state) {
        return forwardedKey(code, _modifiers.testFlag(Qt::ShiftModifier));
    }
    // KEY_A is 30 in evdev and 38 in xkb.
    const xkb_keycode_t keycode = code + kXkbKeyOffset;
    ForwardedKey key;
    // A key that yields no keysym, or several at once, comes back as no symbol and so as key 0.
    key.key = qtKeyForKeysym(xkb_state_key_get_one_sym(_state, keycode));
    char text[16] = {};
    // xkb applies Control to the text: Ctrl+C keeps Qt::Key_C but types the character 0x03. Text
    // too long for the buffer is cut short and still ends with a NUL.
    xkb_state_key_get_utf8(_state, keycode, text, sizeof text);
    key.text = QString::fromUtf8(text);
    return key;
}

} // namespace berthline
