// The panel's behaviour per desktop, as each placement answers it.

#include "desktop/PanelPlacement.h"
#include "desktop/LayerSurfacePanelPlacement.h"
#include "desktop/PanelGeometry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace berthline;

namespace {

// The answers expected for one DisplayKind. Two kinds may share a name, since it is compared with
// the placement's own name().
struct DesktopCase {
    DisplayKind kind;
    std::string name;
    bool overrideRedirect;
    bool pinsSize;
    bool placesWindow;
    bool grabsInput;
};

class PanelPlacementPerDesktop : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(PanelPlacementPerDesktop, AnswersForItsDesktop) {
    const DesktopCase& c = GetParam();
    const auto placement = PanelPlacement::forDisplay(c.kind);
    // Fatal, because the checks after it dereference placement.
    ASSERT_NE(placement, nullptr);
    EXPECT_EQ(placement->name(), c.name);
    const Qt::WindowFlags flags = placement->attachedFlags();
    EXPECT_EQ(flags.testFlag(Qt::X11BypassWindowManagerHint), c.overrideRedirect);
    // Frameless and stay-on-top hold for every kind in the table, so they are not fields of the
    // case.
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(placement->pinsSize(), c.pinsSize);
    EXPECT_EQ(placement->placesWindow(), c.placesWindow);
    EXPECT_EQ(placement->grabsInput(), c.grabsInput);
}

// Other gets the X11 answers. XWayland alone bypasses the window manager, which then gives the
// panel no focus, and it alone grabs input. Wayland alone does not place its window, as a client
// there cannot position its own toplevel.
INSTANTIATE_TEST_SUITE_P(
    Desktops, PanelPlacementPerDesktop,
    ::testing::Values(DesktopCase{DisplayKind::X11, "X11", false, false, true, false},
                      DesktopCase{DisplayKind::Other, "X11", false, false, true, false},
                      DesktopCase{DisplayKind::XWayland, "XWayland", true, true, true, true},
                      DesktopCase{DisplayKind::Wayland, "Wayland", false, true, false, false}),
    [](const auto& info) {
        // Other reports the name X11 too, and gtest needs each case name in a suite to be unique.
        return info.param.kind == DisplayKind::Other ? std::string("Other") : info.param.name;
    });

// The icon ends at y 27, above the work area's top at 30, and the frame takes 28 + 2 px of height,
// so attached and standalone limits differ.
const QRect kAvailable(0, 30, 1280, 770);
const QRect kTopIcon(600, 3, 24, 24);
const QMargins kFrame(2, 28, 2, 2);

TEST(PanelPlacementHeight, HangingFromTheIconItFitsBesideIt) {
    for (DisplayKind kind : {DisplayKind::X11, DisplayKind::XWayland}) {
        const auto placement = PanelPlacement::forDisplay(kind);
        // The frame is not subtracted here: with a 4 px gap the room is 800 - 27 - 4 = 769.
        EXPECT_EQ(placement->heightLimit(true, kTopIcon, QPoint(612, 15), kAvailable, kFrame),
                  panelMaximumHeight(kTopIcon, QPoint(612, 15), kAvailable))
            << placement->name();
    }
}

TEST(PanelPlacementHeight, StandaloneItFitsInTheWorkAreaWithItsFrame) {
    for (DisplayKind kind : {DisplayKind::X11, DisplayKind::XWayland, DisplayKind::Wayland}) {
        const auto placement = PanelPlacement::forDisplay(kind);
        // 770 - 28 - 2 = 740, whichever display kind is asked.
        EXPECT_EQ(placement->heightLimit(false, QRect(), QPoint(), kAvailable, kFrame),
                  kAvailable.height() - kFrame.top() - kFrame.bottom())
            << placement->name();
        // An empty work area means no limit, given as -1 and not as a height reduced by the frame.
        EXPECT_EQ(placement->heightLimit(false, QRect(), QPoint(), QRect(), kFrame), -1)
            << placement->name();
    }
}

TEST(PanelPlacementHeight, OnWaylandTheCompositorPlacesEvenTheAttachedPanel) {
    // No compositor answers, so the work area is the screen's.
    ::unsetenv("WAYLAND_DISPLAY");
    const auto placement = PanelPlacement::forDisplay(DisplayKind::Wayland);
    placement->refresh();
    // Attached, yet the limit is the standalone 740 and not 769: the icon's position plays no
    // part.
    EXPECT_EQ(placement->heightLimit(true, kTopIcon, QPoint(612, 15), kAvailable, kFrame),
              kAvailable.height() - kFrame.top() - kFrame.bottom());
}

TEST(LayerSurfacePanelPlacementTest, WithoutACompositorThePanelIsAnOrdinaryWaylandWindow) {
    // A socket that cannot exist: the layer surface cannot be had.
    ::setenv("WAYLAND_DISPLAY", "/nonexistent/berthline-no-compositor", 1);
    // Created after the variable is set, so a connection attempt at any point in its life meets
    // the missing socket.
    LayerSurfacePanelPlacement placement;
    EXPECT_EQ(placement.renderControl(true), nullptr);
    EXPECT_FALSE(placement.drawsWindow());
    // The false result tells the caller that nothing was shown, and drawnVisible() must agree with
    // it.
    EXPECT_FALSE(placement.showDrawn(kTopIcon, QPoint(612, 15)));
    EXPECT_FALSE(placement.drawnVisible());
    EXPECT_EQ(placement.tooltipRenderControl(), nullptr);
    // Then it behaves as Wayland's own: the compositor places the window.
    EXPECT_TRUE(placement.pinsSize());
    EXPECT_FALSE(placement.placesWindow());
    placement.refresh();
    // The fallback also ignores the icon, giving 740 for an attached panel.
    EXPECT_EQ(placement.heightLimit(true, kTopIcon, QPoint(612, 15), kAvailable, kFrame),
              kAvailable.height() - kFrame.top() - kFrame.bottom());
    ::unsetenv("WAYLAND_DISPLAY");
}

} // namespace
