#include "desktop/LayerPanelSurface.h"
#include "desktop/PanelHostChoice.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace berthline
