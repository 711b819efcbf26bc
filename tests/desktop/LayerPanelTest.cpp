#include "desktop/LayerPanelSurface.h"
#include "desktop/PanelHostChoice.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>
#include <string>

namespace berthline {
namespace {

TEST(PanelHostChoiceTest, TakesTheLayerShellWhereOfferedAndXWaylandOnlyAtScaleOne) {
    struct Case {
        SessionEnvironment session;
        CompositorOffer offer;
        bool x11Reachable;
        PanelHost host;
        std::string platform;
    };
    const SessionEnvironment withX{"wayland", "wayland-0", ":0", ""};
    const SessionEnvironment withoutX{"wayland", "wayland-0", "", ""};
    const Case cases[] = {
        // sway, KDE: the layer shell, with XWayland or without, any scale.
        {withX, {true, true, 1}, true, PanelHost::Layer, "wayland"},
        {withX, {true, true, 2}, true, PanelHost::Layer, "wayland"},
        {withoutX, {true, true, 1}, false, PanelHost::Layer, "wayland"},
        // GNOME: a scaled output takes a native window, sharp...
        {withX, {true, false, 2}, true, PanelHost::NativeWindow, "wayland"},
        // ...scale 1 keeps XWayland, which places the panel at the icon...
        {withX, {true, false, 1}, true, PanelHost::XWayland, "xcb"},
        // ...unless it is not there.
        {withX, {true, false, 1}, false, PanelHost::NativeWindow, "wayland"},
        {withoutX, {true, false, 1}, true, PanelHost::NativeWindow, "wayland"},
        // No compositor answered: XWayland where it runs, else Qt's choice.
        {withX, {false, false, 1}, true, PanelHost::XWayland, "xcb"},
        {withX, {false, false, 1}, false, PanelHost::Qt, ""},
        // A compositor started by hand (no login manager) still counts.
        {{"", "wayland-1", ":1", ""}, {true, false, 1}, true, PanelHost::XWayland, "xcb"},
        {{"tty", "wayland-1", ":1", ""}, {true, true, 1}, true, PanelHost::Layer, "wayland"},
        // The user's platform and X11 sessions are left alone.
        {{"wayland", "wayland-0", ":0", "xcb"}, {true, true, 2}, true, PanelHost::Qt, ""},
        {{"wayland", "wayland-0", ":0", "wayland"}, {true, true, 2}, true, PanelHost::Qt, ""},
        {{"x11", "", ":0", ""}, {false, false, 1}, true, PanelHost::Qt, ""},
        {{"x11", "wayland-0", ":0", ""}, {true, true, 2}, true, PanelHost::Qt, ""},
        {{"", "", ":0", ""}, {false, false, 1}, true, PanelHost::Qt, ""},
    };
    for (const Case& c : cases) {
        const PanelHostChoice choice = choosePanelHost(c.session, c.offer, c.x11Reachable);
        EXPECT_EQ(choice.host, c.host)
            << c.session.sessionType << " " << c.session.x11Display << " " << c.session.qtPlatform
            << " layer " << c.offer.layerShell << " scale " << c.offer.largestScale << " x "
            << c.x11Reachable;
        EXPECT_EQ(choice.platform, c.platform) << panelHostName(choice.host);
    }
}

TEST(PanelHostChoiceTest, NoCompositorAnswersOnAMissingSocket) {
    const char* saved = std::getenv("WAYLAND_DISPLAY");
    const std::string before = saved ? saved : "";
    ::setenv("WAYLAND_DISPLAY", "berthline-test-no-such-socket", 1);
    const CompositorOffer offer = askCompositor();
    if (saved) {
        ::setenv("WAYLAND_DISPLAY", before.c_str(), 1);
    } else {
        ::unsetenv("WAYLAND_DISPLAY");
    }
    EXPECT_FALSE(offer.reached);
    EXPECT_FALSE(offer.layerShell);
}

TEST(LayerWorkAreaTest, LeavesTheBarsRoomOnTheSideOfTheClick) {
    struct Case {
        QSize free;
        QPoint pointer;
        QRect area;
    };
    const QSize output(1280, 800);
    const Case cases[] = {
        // A bar at the top: the room is under it.
        {{1280, 777}, {1270, 10}, {0, 23, 1280, 777}},
        // At the bottom: over it.
        {{1280, 770}, {600, 790}, {0, 0, 1280, 770}},
        // On the left: to its right.
        {{1240, 800}, {10, 400}, {40, 0, 1240, 800}},
        // More room than the output (a bad answer): the output.
        {{5000, 5000}, {10, 10}, {0, 0, 1280, 800}},
        // Nothing said: the whole output.
        {{0, 0}, {10, 10}, {0, 0, 1280, 800}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layerWorkArea(output, c.free, c.pointer), c.area)
            << c.pointer.x() << "," << c.pointer.y();
    }
    EXPECT_EQ(layerWorkArea(output, std::nullopt, {5, 5}), QRect(0, 0, 1280, 800));
    EXPECT_EQ(layerWorkArea(QSize(), QSize(10, 10), {5, 5}), QRect());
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
