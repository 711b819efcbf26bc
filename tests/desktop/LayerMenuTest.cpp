#include "desktop/LayerMenu.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace berthline {
namespace {

struct PlaceCase {
    const char* name;
    QPoint at;
    QSize menu;
    QRect expected;
};

// A 1280x800 output, a menu of 180x120 unless stated.
const QSize kOutput(1280, 800);
const QSize kMenu(180, 120);

class PlaceLayerMenuTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceLayerMenuTest, PlacesTheMenuAtTheClick) {
    const PlaceCase& c = GetParam();
    const QRect got = placeLayerMenu(c.at, c.menu, kOutput);
    EXPECT_EQ(got, c.expected) << got.x() << "," << got.y() << " " << got.width() << "x"
                               << got.height();
    if (c.menu.width() <= kOutput.width() && c.menu.height() <= kOutput.height()) {
        EXPECT_TRUE(QRect(QPoint(), kOutput).contains(got));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceLayerMenuTest,
    ::testing::Values(
        // Room below and to the right: hangs from the point.
        PlaceCase{"BelowRight", {300, 12}, kMenu, QRect(300, 12, 180, 120)},
        // An icon at the top-right end of a bar: opens to the left.
        PlaceCase{"LeftAtRightEdge", {1268, 12}, kMenu, QRect(1268 - 180, 12, 180, 120)},
        // A bottom bar: opens upwards.
        PlaceCase{"UpAtBottom", {600, 790}, kMenu, QRect(600, 790 - 120, 180, 120)},
        // The bottom-right corner: both.
        PlaceCase{"UpAndLeftInCorner", {1275, 795}, kMenu, QRect(1275 - 180, 795 - 120, 180, 120)},
        // A point the host got wrong, off the output: still wholly on it.
        PlaceCase{"OffTheOutput", {-50, 5000}, kMenu, QRect(0, 800 - 120, 180, 120)},
        // Taller than the output: from its top.
        PlaceCase{"TallerThanTheOutput", {10, 10}, QSize(180, 900), QRect(10, 0, 180, 900)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlainMenuLabelTest, DropsAccessKeyMarks) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"&Open Berthline", "Open Berthline"},
        {"Quit Berthline", "Quit Berthline"},
        {"Save && Quit", "Save & Quit"},
        {"Start at &Login", "Start at Login"},
        {"Trailing &", "Trailing "},
        {"&&&Both", "&Both"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plainMenuLabel(QString::fromUtf8(c.text)).toStdString(), c.shown) << c.text;
    }
}

TEST(LayerMenuItemsTest, TakesTheLinesTheMenuShows) {
    QMenu menu;
    menu.addSeparator(); // leading: collapsed
    QAction* open = menu.addAction(QStringLiteral("&Open Berthline"));
    QAction* hidden = menu.addAction(QStringLiteral("Hidden"));
    hidden->setVisible(false);
    QAction* login = menu.addAction(QStringLiteral("Start at Login"));
    login->setCheckable(true);
    login->setChecked(true);
    login->setEnabled(false);
    menu.addSeparator();
    menu.addSeparator(); // a second in a row: collapsed
    QAction* quit = menu.addAction(QStringLiteral("Quit Berthline"));
    menu.addSeparator(); // trailing: collapsed

    const std::vector<LayerMenuItem> items = layerMenuItems(menu);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].action, open);
    EXPECT_EQ(items[0].label, QStringLiteral("Open Berthline"));
    EXPECT_TRUE(items[0].enabled);
    EXPECT_FALSE(items[0].checkable);
    EXPECT_EQ(items[1].action, login);
    EXPECT_TRUE(items[1].checkable);
    EXPECT_TRUE(items[1].checked);
    EXPECT_FALSE(items[1].enabled);
    EXPECT_TRUE(items[2].separator);
    EXPECT_EQ(items[3].action, quit);
}

TEST(LayerMenuTest, NoCompositorMeansNoLayerMenu) {
    // Under the tests' X server there is no Wayland display to connect to.
    const QByteArray saved = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "berthline-no-such-display");
    EXPECT_EQ(LayerMenu::connectToCompositor(), nullptr);
    if (saved.isNull()) {
        qunsetenv("WAYLAND_DISPLAY");
    } else {
        qputenv("WAYLAND_DISPLAY", saved);
    }
}

} // namespace
} // namespace berthline
