#include "desktop/XkbKeyboard.h"

#include <gtest/gtest.h>
#include <wayland-client-protocol.h>

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// The keyboard of our layer surfaces, given keymaps as a compositor sends
// them: compiled by libxkbcommon from the layout's names, as text in a sealed
// memfd, with the modifiers' masks of the compositor's own xkb state.

namespace berthline {
namespace {

constexpr std::uint32_t kXkbKeyOffset = 8;

struct Fd {
    int fd = -1;
    explicit Fd(int value)
        : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// A memfd holding `bytes`, sealed as compositors seal theirs.
std::unique_ptr<Fd> memfdWith(const std::string& bytes) {
    auto made = std::make_unique<Fd>(
        ::memfd_create("berthline-test-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (made->fd < 0 ||
        ::write(made->fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        return nullptr;
    }
    ::fcntl(made->fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return made;
}

// The compositor's side: a keymap compiled from its layout's names, its
// text as sent (with the NUL that ends it), and a state to press keys in.
class Compositor {
public:
    Compositor(const char* layout, const char* variant) {
        _context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const xkb_rule_names names{"evdev", "pc105", layout, variant, ""};
        _keymap = _context
                      ? xkb_keymap_new_from_names(_context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
                      : nullptr;
        if (!_keymap) {
            return;
        }
        _state = xkb_state_new(_keymap);
        char* text = xkb_keymap_get_as_string(_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        if (text) {
            _text.assign(text);
            _text.push_back('\0');
            std::free(text);
        }
    }
    ~Compositor() {
        if (_state) {
            xkb_state_unref(_state);
        }
        if (_keymap) {
            xkb_keymap_unref(_keymap);
        }
        if (_context) {
            xkb_context_unref(_context);
        }
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    bool ok() const { return _state && !_text.empty(); }
    const std::string& text() const { return _text; }

    // Sends the keymap, as wl_keyboard.keymap does.
    bool sendKeymap(XkbKeyboard& keyboard) const {
        const auto fd = memfdWith(_text);
        return fd && keyboard.takeKeymap(fd->fd, static_cast<std::uint32_t>(_text.size()));
    }
    // Holds `codes` down and sends the modifiers they make, as
    // wl_keyboard.modifiers does.
    void hold(XkbKeyboard& keyboard, std::initializer_list<std::uint32_t> codes) {
        for (const std::uint32_t code : codes) {
            xkb_state_update_key(_state, code + kXkbKeyOffset, XKB_KEY_DOWN);
        }
        sendModifiers(keyboard);
    }
    void releaseAll(XkbKeyboard& keyboard, std::initializer_list<std::uint32_t> codes) {
        for (const std::uint32_t code : codes) {
            xkb_state_update_key(_state, code + kXkbKeyOffset, XKB_KEY_UP);
        }
        sendModifiers(keyboard);
    }

private:
    void sendModifiers(XkbKeyboard& keyboard) {
        keyboard.takeModifiers(xkb_state_serialize_mods(_state, XKB_STATE_MODS_DEPRESSED),
                               xkb_state_serialize_mods(_state, XKB_STATE_MODS_LATCHED),
                               xkb_state_serialize_mods(_state, XKB_STATE_MODS_LOCKED),
                               xkb_state_serialize_layout(_state, XKB_STATE_LAYOUT_EFFECTIVE));
    }

    xkb_context* _context = nullptr;
    xkb_keymap* _keymap = nullptr;
    xkb_state* _state = nullptr;
    std::string _text;
};

struct LayoutCase {
    const char* layout;
    const char* variant;
    std::vector<std::uint32_t> held;
    std::uint32_t code;
    int key;
    const char* text;
};

std::string describe(const LayoutCase& c) {
    std::string held;
    for (const std::uint32_t code : c.held) {
        held += " +" + std::to_string(code);
    }
    return std::string(c.layout) + "(" + c.variant + ") code " + std::to_string(c.code) + held;
}

TEST(XkbKeyboardTest, ReadsTheSameCodesInTheUsersLayout) {
    const LayoutCase cases[] = {
        // US: the codes' own letters.
        {"us", "", {}, KEY_Q, Qt::Key_Q, "q"},
        {"us", "", {}, KEY_A, Qt::Key_A, "a"},
        {"us", "", {KEY_LEFTSHIFT}, KEY_A, Qt::Key_A, "A"},
        {"us", "", {}, KEY_SEMICOLON, 0, ";"},
        // AZERTY: A and Q, Z and W change places, M is where US has ';'.
        {"fr", "", {}, KEY_Q, Qt::Key_A, "a"},
        {"fr", "", {}, KEY_A, Qt::Key_Q, "q"},
        {"fr", "", {}, KEY_W, Qt::Key_Z, "z"},
        {"fr", "", {}, KEY_SEMICOLON, Qt::Key_M, "m"},
        {"fr", "", {}, KEY_M, Qt::Key_Comma, ","},
        {"fr", "", {KEY_LEFTSHIFT}, KEY_A, Qt::Key_Q, "Q"},
        {"fr", "", {KEY_RIGHTSHIFT}, KEY_SEMICOLON, Qt::Key_M, "M"},
        // The digits' row types accents; Shift gives the digits.
        {"fr", "", {}, KEY_2, 0, "\u00e9"},
        {"fr", "", {KEY_LEFTSHIFT}, KEY_2, Qt::Key_2, "2"},
        // AltGr, the third level.
        {"fr", "", {KEY_RIGHTALT}, KEY_E, 0, "\u20ac"},
        {"fr", "", {KEY_RIGHTALT}, KEY_0, 0, "@"},
        // QWERTZ: Z and Y change places; AltGr+Q is '@'.
        {"de", "", {}, KEY_Y, Qt::Key_Z, "z"},
        {"de", "", {}, KEY_Z, Qt::Key_Y, "y"},
        {"de", "", {KEY_RIGHTALT}, KEY_Q, 0, "@"},
        // Dvorak: the home row is a o e u i d h t n s.
        {"us", "dvorak", {}, KEY_S, Qt::Key_O, "o"},
        {"us", "dvorak", {}, KEY_D, Qt::Key_E, "e"},
        {"us", "dvorak", {}, KEY_L, Qt::Key_N, "n"},
        {"us", "dvorak", {KEY_LEFTSHIFT}, KEY_S, Qt::Key_O, "O"},
        {"us", "dvorak", {}, KEY_Q, 0, "'"},
        // The keys that name no letter are the same in every layout.
        {"fr", "", {}, KEY_UP, Qt::Key_Up, ""},
        {"fr", "", {}, KEY_END, Qt::Key_End, ""},
        {"us", "dvorak", {}, KEY_HOME, Qt::Key_Home, ""},
        {"fr", "", {}, KEY_ESC, Qt::Key_Escape, "\x1b"},
        {"us", "dvorak", {}, KEY_ENTER, Qt::Key_Return, "\r"},
        {"fr", "", {}, KEY_SPACE, Qt::Key_Space, " "},
        {"fr", "", {KEY_LEFTSHIFT}, KEY_TAB, Qt::Key_Backtab, ""},
    };
    for (const LayoutCase& c : cases) {
        Compositor compositor(c.layout, c.variant);
        ASSERT_TRUE(compositor.ok()) << "no keymap for " << describe(c);
        XkbKeyboard keyboard;
        ASSERT_TRUE(compositor.sendKeymap(keyboard)) << describe(c);
        EXPECT_TRUE(keyboard.hasKeymap());
        compositor.hold(keyboard, {});
        for (const std::uint32_t code : c.held) {
            compositor.hold(keyboard, {code});
        }
        const ForwardedKey key = keyboard.key(c.code);
        EXPECT_EQ(key.key, c.key) << describe(c);
        EXPECT_EQ(key.text.toStdString(), c.text) << describe(c);
    }
}

TEST(XkbKeyboardTest, TellsTheModifiersHeld) {
    Compositor compositor("fr", "");
    ASSERT_TRUE(compositor.ok());
    XkbKeyboard keyboard;
    ASSERT_TRUE(compositor.sendKeymap(keyboard));
    const struct {
        std::uint32_t code;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {KEY_LEFTSHIFT, Qt::ShiftModifier},
        {KEY_LEFTCTRL, Qt::ControlModifier},
        {KEY_LEFTALT, Qt::AltModifier},
        {KEY_LEFTMETA, Qt::MetaModifier},
        // AltGr chooses a level, and is no Alt.
        {KEY_RIGHTALT, Qt::NoModifier},
    };
    for (const auto& c : cases) {
        compositor.hold(keyboard, {c.code});
        EXPECT_EQ(keyboard.modifiers(), c.modifiers) << c.code;
        compositor.releaseAll(keyboard, {c.code});
        EXPECT_EQ(keyboard.modifiers(), Qt::NoModifier) << c.code;
    }
    // Caps Lock, locked: letters in capitals, Shift not held.
    compositor.hold(keyboard, {KEY_CAPSLOCK});
    compositor.releaseAll(keyboard, {KEY_CAPSLOCK});
    EXPECT_EQ(keyboard.key(KEY_Q).text, QStringLiteral("A"));
    EXPECT_FALSE(keyboard.modifiers().testFlag(Qt::ShiftModifier));
}

TEST(XkbKeyboardTest, ReadsAUsLayoutWithoutAKeymap) {
    XkbKeyboard keyboard;
    EXPECT_FALSE(keyboard.hasKeymap());
    EXPECT_EQ(keyboard.key(KEY_Q).key, Qt::Key_Q);
    EXPECT_EQ(keyboard.key(KEY_Q).text, QStringLiteral("q"));
    // The modifiers by xkb's usual bits.
    const struct {
        std::uint32_t depressed;
        std::uint32_t latched;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {1U << 0, 0, Qt::ShiftModifier},
        {0, 1U << 0, Qt::ShiftModifier},
        {1U << 2, 0, Qt::ControlModifier},
        {1U << 3, 0, Qt::AltModifier},
        {1U << 6, 0, Qt::MetaModifier},
        {(1U << 0) | (1U << 2), 0, Qt::ShiftModifier | Qt::ControlModifier},
        {0, 0, Qt::NoModifier},
    };
    for (const auto& c : cases) {
        keyboard.takeModifiers(c.depressed, c.latched, 0, 0);
        EXPECT_EQ(keyboard.modifiers(), c.modifiers) << c.depressed << " " << c.latched;
    }
    keyboard.takeModifiers(1U << 0, 0, 0, 0);
    EXPECT_EQ(keyboard.key(KEY_A).text, QStringLiteral("A"));
    // Codes no keyboard sends read as nothing.
    EXPECT_EQ(keyboard.key(0xfffffffU).key, 0);
    EXPECT_EQ(keyboard.key(0xfffffffaU).key, 0);
}

// After a good AZERTY keymap, a bad one: keys read by their codes on a US
// layout again, and nothing crashes on the way.
TEST(XkbKeyboardTest, FallsBackToUsOnABadKeymap) {
    Compositor french("fr", "");
    ASSERT_TRUE(french.ok());
    const std::string& good = french.text();
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    Fd pipeRead(pipeEnds[0]);
    Fd pipeWrite(pipeEnds[1]);
    ASSERT_EQ(::write(pipeWrite.fd, good.data(), 64), 64);
    // A descriptor number nothing holds.
    int closedFd = ::dup(0);
    ASSERT_GE(closedFd, 0);
    ::close(closedFd);

    const auto shortFile = memfdWith(good.substr(0, 200));
    const auto halfText = memfdWith(good.substr(0, good.size() / 2));
    const auto garbage = memfdWith(std::string("xkb_keymap { this is not a keymap };\0", 38));
    const auto binary = memfdWith(std::string("\x7f"
                                              "ELF\x02\x01\x01\0\0\xff\xfe",
                                              12));
    const auto noNul = memfdWith(std::string(4096, 'x'));
    const auto whole = memfdWith(good);
    ASSERT_TRUE(shortFile && halfText && garbage && binary && noNul && whole);
    const struct {
        const char* name;
        int fd;
        std::uint32_t size;
    } cases[] = {
        {"no descriptor", -1, static_cast<std::uint32_t>(good.size())},
        {"a closed descriptor", closedFd, static_cast<std::uint32_t>(good.size())},
        {"a pipe", pipeRead.fd, 64},
        // Mapping past the file's end would stop the program at the read.
        {"a file shorter than said", shortFile->fd, static_cast<std::uint32_t>(good.size())},
        {"a file shorter than said, full to its end", noNul->fd, 4 * 4096},
        {"half a keymap", halfText->fd, static_cast<std::uint32_t>(good.size() / 2)},
        {"garbage", garbage->fd, 38},
        {"binary", binary->fd, 12},
        {"no NUL in the size", noNul->fd, 4096},
        {"no size", whole->fd, 0},
        {"a size no keymap has", whole->fd, 1U << 30},
    };
    for (const auto& c : cases) {
        XkbKeyboard keyboard;
        ASSERT_TRUE(french.sendKeymap(keyboard)) << c.name;
        ASSERT_EQ(keyboard.key(KEY_Q).text, QStringLiteral("a")) << c.name;
        EXPECT_FALSE(keyboard.takeKeymap(c.fd, c.size)) << c.name;
        EXPECT_FALSE(keyboard.hasKeymap()) << c.name;
        EXPECT_EQ(keyboard.key(KEY_Q).key, Qt::Key_Q) << c.name;
        EXPECT_EQ(keyboard.key(KEY_Q).text, QStringLiteral("q")) << c.name;
        keyboard.takeModifiers(1U << 0, 0, 0, 0);
        EXPECT_EQ(keyboard.modifiers(), Qt::ShiftModifier) << c.name;
        EXPECT_EQ(keyboard.key(KEY_A).text, QStringLiteral("A")) << c.name;
        // And a good keymap after is taken again.
        EXPECT_TRUE(french.sendKeymap(keyboard)) << c.name;
        EXPECT_EQ(keyboard.key(KEY_Q).text, QStringLiteral("a")) << c.name;
    }
}

TEST(XkbKeyboardTest, TakesTheKeymapEventAndClosesItsFd) {
    Compositor french("fr", "");
    ASSERT_TRUE(french.ok());
    const auto size = static_cast<std::uint32_t>(french.text().size());
    XkbKeyboard keyboard;
    // The event hands the fd over: it is closed once read, in any format.
    auto sent = memfdWith(french.text());
    ASSERT_TRUE(sent);
    keyboard.takeKeymapEvent(WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, sent->fd, size);
    EXPECT_EQ(::fcntl(sent->fd, F_GETFD), -1);
    sent->fd = -1;
    EXPECT_EQ(keyboard.key(KEY_Q).text, QStringLiteral("a"));
    // A format other than XKB_V1 leaves the keys as they are read now.
    auto other = memfdWith("not a keymap");
    ASSERT_TRUE(other);
    keyboard.takeKeymapEvent(WL_KEYBOARD_KEYMAP_FORMAT_NO_KEYMAP, other->fd, 12);
    EXPECT_EQ(::fcntl(other->fd, F_GETFD), -1);
    other->fd = -1;
    EXPECT_EQ(keyboard.key(KEY_Q).text, QStringLiteral("a"));
}

TEST(ForwardedKeyTest, GivesTheKeysThePanelAnswers) {
    struct Case {
        std::uint32_t code;
        bool shift;
        int key;
        QString text;
    };
    const Case cases[] = {
        {KEY_ESC, false, Qt::Key_Escape, QString(QChar(0x1b))},
        {KEY_UP, false, Qt::Key_Up, {}},
        {KEY_DOWN, false, Qt::Key_Down, {}},
        {KEY_PAGEDOWN, false, Qt::Key_PageDown, {}},
        {KEY_HOME, false, Qt::Key_Home, {}},
        {KEY_ENTER, false, Qt::Key_Return, QStringLiteral("\r")},
        {KEY_TAB, false, Qt::Key_Tab, QStringLiteral("\t")},
        {KEY_TAB, true, Qt::Key_Backtab, QStringLiteral("\t")},
        {KEY_SPACE, false, Qt::Key_Space, QStringLiteral(" ")},
        {KEY_Q, false, Qt::Key_Q, QStringLiteral("q")},
        {KEY_P, false, Qt::Key_P, QStringLiteral("p")},
        {KEY_A, true, Qt::Key_A, QStringLiteral("A")},
        {KEY_L, false, Qt::Key_L, QStringLiteral("l")},
        {KEY_M, false, Qt::Key_M, QStringLiteral("m")},
        {KEY_Z, false, Qt::Key_Z, QStringLiteral("z")},
        {KEY_1, false, Qt::Key_1, QStringLiteral("1")},
        {KEY_9, false, Qt::Key_9, QStringLiteral("9")},
        {KEY_0, false, Qt::Key_0, QStringLiteral("0")},
        {KEY_MENU, false, Qt::Key_Menu, {}},
        // Keys the panel has no use for are not passed on.
        {KEY_F1, false, 0, {}},
        {KEY_LEFTSHIFT, false, 0, {}},
    };
    for (const Case& c : cases) {
        const ForwardedKey key = forwardedKey(c.code, c.shift);
        EXPECT_EQ(key.key, c.key) << c.code;
        EXPECT_EQ(key.text, c.text) << c.code;
    }
}

TEST(ForwardedKeyTest, MapsTheKeymapsSymbolsToQtKeys) {
    struct Case {
        std::uint32_t keysym;
        int key;
    };
    const Case cases[] = {
        {XKB_KEY_Escape, Qt::Key_Escape},
        {XKB_KEY_Tab, Qt::Key_Tab},
        {XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab},
        {XKB_KEY_Return, Qt::Key_Return},
        {XKB_KEY_KP_Enter, Qt::Key_Enter},
        {XKB_KEY_Down, Qt::Key_Down},
        {XKB_KEY_KP_Up, Qt::Key_Up},
        {XKB_KEY_Prior, Qt::Key_PageUp},
        {XKB_KEY_Next, Qt::Key_PageDown},
        {XKB_KEY_a, Qt::Key_A},
        {XKB_KEY_Z, Qt::Key_Z},
        {XKB_KEY_q, Qt::Key_Q},
        {XKB_KEY_0, Qt::Key_0},
        {XKB_KEY_9, Qt::Key_9},
        {XKB_KEY_space, Qt::Key_Space},
        {XKB_KEY_Menu, Qt::Key_Menu},
        // Symbols the panel has no use for are not passed on.
        {XKB_KEY_F1, 0},
        {XKB_KEY_Shift_L, 0},
        {XKB_KEY_eacute, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qtKeyForKeysym(c.keysym), c.key) << std::hex << c.keysym;
    }
}

} // namespace
} // namespace berthline
