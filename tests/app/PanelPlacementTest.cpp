#include "app/PanelPlacement.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace berthline
