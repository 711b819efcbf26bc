#include "desktop/PanelGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace berthline {
namespace {

struct PlacementCase {
    const char* name;
    QRect trayIcon;
    QPoint pointer;
    QRect available;
    QSize panel;
    QPoint expected;
};

// Screen 1920x1080 with a 24 px top bar; panel 340x300 unless stated.
const QRect kTopBarScreen(0, 24, 1920, 1056);
const QRect kBottomBarScreen(0, 0, 1920, 1040);
const QSize kPanel(340, 300);

class PanelPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PanelPlacementTest, PlacesThePanel) {
    const PlacementCase& c = GetParam();
    const QPoint at = panelPosition(c.trayIcon, c.pointer, c.available, c.panel);
    EXPECT_EQ(at, c.expected) << "got " << at.x() << "," << at.y();
    // Whatever the case, a panel that fits lies wholly in the work area.
    if (c.panel.width() <= c.available.width() && c.panel.height() <= c.available.height()) {
        EXPECT_TRUE(c.available.contains(QRect(at, c.panel)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelPlacementTest,
    ::testing::Values(
        // Under an icon in the middle of a top bar: centred, 4 px below it.
        PlacementCase{"UnderIconCentred",
                      QRect(900, 0, 24, 24),
                      {},
                      kTopBarScreen,
                      kPanel,
                      QPoint(911 - 170, 24 + 4)},
        // An icon in the top-right corner: pushed left to the screen's edge.
        PlacementCase{"TopRightCornerClamped",
                      QRect(1896, 0, 24, 24),
                      {},
                      kTopBarScreen,
                      kPanel,
                      QPoint(1920 - 340, 28)},
        // An icon in the top-left corner: pushed right to the screen's edge.
        PlacementCase{
            "TopLeftCornerClamped", QRect(0, 0, 24, 24), {}, kTopBarScreen, kPanel, QPoint(0, 28)},
        // A bottom bar: the panel stands above the icon.
        PlacementCase{"AboveBottomIcon",
                      QRect(1800, 1040, 40, 40),
                      {},
                      kBottomBarScreen,
                      kPanel,
                      QPoint(1920 - 340, 1040 - 4 - 300)},
        // No geometry (StatusNotifier): under an icon-sized square around the
        // pointer near the top-right, so the clicked spot stays uncovered.
        PlacementCase{"PointerTopRight", QRect(), QPoint(1900, 10), kTopBarScreen, kPanel,
                      QPoint(1920 - 340, 10 + 12 + 1 + 4)},
        // No geometry, pointer low on the screen: above the pointer.
        PlacementCase{"PointerLow", QRect(), QPoint(600, 1000), kTopBarScreen, kPanel,
                      QPoint(600 - 170, 1000 - 12 - 4 - 300)},
        // The work area's top wins over the pointer's square.
        PlacementCase{"PointerInsideTopBar", QRect(), QPoint(1000, 2), QRect(0, 40, 1920, 1040),
                      kPanel, QPoint(1000 - 170, 40)},
        // A tall panel below an icon at the top is pushed up to fit.
        PlacementCase{"TallPanelClampedToBottom",
                      QRect(900, 0, 24, 24),
                      {},
                      kTopBarScreen,
                      QSize(340, 1054),
                      QPoint(741, 24 + 1056 - 1054)},
        // Taller than the screen: the header stays on screen.
        PlacementCase{"OversizedKeepsTopLeft",
                      QRect(900, 0, 24, 24),
                      {},
                      kTopBarScreen,
                      QSize(340, 2000),
                      QPoint(741, 24)},
        // A second screen to the right, icon at its top-right corner.
        PlacementCase{"SecondScreen",
                      QRect(3816, 0, 24, 24),
                      {},
                      QRect(1920, 0, 1920, 1080),
                      kPanel,
                      QPoint(3840 - 340, 28)},
        // An empty rectangle counts as no geometry.
        PlacementCase{"EmptyIconGeometryUsesPointer", QRect(0, 0, 0, 0), QPoint(500, 300),
                      kTopBarScreen, kPanel, QPoint(330, 300 + 12 + 1 + 4)}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) {
        return std::string(info.param.name);
    });

// A panel as tall as its rows while they fit the room beside the icon, and
// that room's height past it, on a 1280x800 screen with a 24 px tray bar at
// the top or the bottom (left out of the work area, or not: trayer under a
// bare X server reserves nothing), or with no icon geometry at all.
struct RoomCase {
    const char* name;
    QRect trayIcon;
    QPoint pointer;
    QRect available;
    int rows;
    bool fits;
};

// About the panel's own figures: header and divider, one row, the padding
// under the last row.
constexpr int kHeader = 44;
constexpr int kRow = 55;
constexpr int kPadding = 6;

int naturalHeight(int rows) {
    return kHeader + rows * kRow + kPadding;
}

const QRect kTopIcon(1232, 0, 24, 24);
const QRect kBottomIcon(1232, 776, 24, 24);
const QRect kBelowTopBar(0, 24, 1280, 776);
const QRect kAboveBottomBar(0, 0, 1280, 776);
const QRect kWholeScreen(0, 0, 1280, 800);

class PanelRoomTest : public ::testing::TestWithParam<RoomCase> {};

TEST_P(PanelRoomTest, FitsBesideTheIcon) {
    const RoomCase& c = GetParam();
    const int limit = panelMaximumHeight(c.trayIcon, c.pointer, c.available);
    ASSERT_GT(limit, 0);
    const int natural = naturalHeight(c.rows);
    const QSize size(340, std::min(natural, limit));
    EXPECT_EQ(natural <= limit, c.fits) << "natural " << natural << ", room " << limit;
    const QRect panel(panelPosition(c.trayIcon, c.pointer, c.available, size), size);

    EXPECT_TRUE(c.available.contains(panel))
        << panel.x() << "," << panel.y() << " " << panel.width() << "x" << panel.height();
    const QRect keepClear =
        c.trayIcon.isValid() ? c.trayIcon : QRect(c.pointer - QPoint(12, 12), QSize(25, 25));
    EXPECT_FALSE(panel.intersects(keepClear)) << "the panel covers the icon";
    // The gap to the icon, on whichever side the panel opens.
    const int gap = panel.top() > keepClear.bottom() ? panel.top() - keepClear.bottom() - 1
                                                     : keepClear.top() - panel.bottom() - 1;
    EXPECT_EQ(gap, kPanelGap);
    if (!c.fits) {
        // Cut to the room: from the gap by the icon to the work area's edge.
        const bool above = panel.bottom() < keepClear.top();
        EXPECT_EQ(above ? panel.top() : panel.bottom(),
                  above ? c.available.top() : c.available.bottom());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelRoomTest,
    ::testing::Values(
        RoomCase{"TopBar17Rows", kTopIcon, {}, kBelowTopBar, 17, false},
        RoomCase{"TopBar30Rows", kTopIcon, {}, kBelowTopBar, 30, false},
        RoomCase{"TopBar368Rows", kTopIcon, {}, kBelowTopBar, 368, false},
        RoomCase{"TopBar12RowsFit", kTopIcon, {}, kBelowTopBar, 12, true},
        RoomCase{"BottomBar17Rows", kBottomIcon, {}, kAboveBottomBar, 17, false},
        RoomCase{"BottomBar30Rows", kBottomIcon, {}, kAboveBottomBar, 30, false},
        RoomCase{"BottomBar368Rows", kBottomIcon, {}, kAboveBottomBar, 368, false},
        RoomCase{"BottomBar3RowsFit", kBottomIcon, {}, kAboveBottomBar, 3, true},
        RoomCase{"TopIconNoStrut30Rows", kTopIcon, {}, kWholeScreen, 30, false},
        RoomCase{"BottomIconNoStrut30Rows", kBottomIcon, {}, kWholeScreen, 30, false},
        RoomCase{"PointerTop368Rows", QRect(), QPoint(1250, 10), kBelowTopBar, 368, false},
        RoomCase{"PointerBottom30Rows", QRect(), QPoint(1250, 790), kAboveBottomBar, 30, false}),
    [](const ::testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

struct LimitCase {
    const char* name;
    QRect trayIcon;
    QPoint pointer;
    QRect available;
    int expected;
};

class PanelLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(PanelLimitTest, RoomBesideTheIcon) {
    const LimitCase& c = GetParam();
    EXPECT_EQ(panelMaximumHeight(c.trayIcon, c.pointer, c.available), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelLimitTest,
    ::testing::Values(
        // Below an icon in a bar the work area leaves out: all but the gap.
        LimitCase{"BelowTopBar", kTopIcon, {}, kBelowTopBar, 800 - 24 - kPanelGap},
        // An icon inside the work area: below its own bottom edge.
        LimitCase{"TopIconInsideArea", kTopIcon, {}, kWholeScreen, 800 - 24 - kPanelGap},
        LimitCase{"AboveBottomBar", kBottomIcon, {}, kAboveBottomBar, 776 - kPanelGap},
        LimitCase{"BottomIconInsideArea", kBottomIcon, {}, kWholeScreen, 776 - kPanelGap},
        // Without geometry, a 25 px square around the pointer stays clear.
        LimitCase{"PointerLow", QRect(), QPoint(600, 700), kWholeScreen, 700 - 12 - kPanelGap},
        // An icon far above the work area leaves the whole of it.
        LimitCase{"IconAboveArea", QRect(0, 0, 24, 24), {}, QRect(0, 100, 1280, 700), 700},
        // No work area known: no limit.
        LimitCase{"NoArea", kTopIcon, {}, QRect(), -1}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace berthline
