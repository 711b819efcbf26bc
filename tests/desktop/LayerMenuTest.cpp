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

TEST(MenuAccessKeyTest, TakesTheMarkedLetter) {
    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"&Open Berthline", "O"},
        {"Start at &Login", "L"},
        {"Save && Quit", ""},
        {"Save && &Quit", "Q"},
        {"Trailing &", ""},
        {"&&&Both", "B"},
        {"\u00c9&t\u00e9", "t"},
        {"&\u00c9teindre", "\u00c9"},
        {"", ""},
        {"Plain", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(menuAccessKey(QString::fromUtf8(c.text)).toStdString(), c.key) << c.text;
    }
}

// The tray's menu as the app fills it, with no access keys.
std::vector<LayerMenuItem> trayItems(QMenu& menu, bool loginEnabled = true) {
    menu.addAction(QStringLiteral("Open Berthline"));
    menu.addAction(QStringLiteral("Start at Login"))->setEnabled(loginEnabled);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Notify When a Server Stops"));
    menu.addAction(QStringLiteral("Notify When a Server Starts"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Quit Berthline"));
    return layerMenuItems(menu);
}

TEST(MatchMenuKeyTest, ALetterGoesToTheItemItBegins) {
    QMenu menu;
    const std::vector<LayerMenuItem> items = trayItems(menu);
    ASSERT_EQ(items.size(), 7u);
    const struct {
        const char* text;
        int hovered;
        int index;
        bool choose;
    } cases[] = {
        // The only item with that letter is chosen, in either case.
        {"o", -1, 0, true},
        {"O", 3, 0, true},
        {"q", -1, 6, true},
        {"s", -1, 1, true},
        // Two begin with N: lit in turn, round to the first.
        {"n", -1, 3, false},
        {"n", 0, 3, false},
        {"n", 3, 4, false},
        {"N", 4, 3, false},
        {"n", 6, 3, false},
        // Nothing begins with it, or it is no letter.
        {"x", -1, -1, false},
        {"", 0, -1, false},
        {"\x1b", 0, -1, false},
        {"\r", 0, -1, false},
        {" ", 0, -1, false},
    };
    for (const auto& c : cases) {
        const MenuKeyMatch match = matchMenuKey(items, c.hovered, QString::fromUtf8(c.text));
        EXPECT_EQ(match.index, c.index) << c.text << " from " << c.hovered;
        EXPECT_EQ(match.choose, c.choose) << c.text << " from " << c.hovered;
    }

    // A disabled item cannot be chosen, by a letter either.
    QMenu disabled;
    const std::vector<LayerMenuItem> withoutLogin = trayItems(disabled, false);
    EXPECT_EQ(matchMenuKey(withoutLogin, -1, QStringLiteral("s")).index, -1);
}

TEST(MatchMenuKeyTest, AnAccessKeyComesFirst) {
    QMenu menu;
    menu.addAction(QStringLiteral("&Open"));
    menu.addAction(QStringLiteral("Open &Recent"));
    menu.addAction(QStringLiteral("O&ther"));
    menu.addAction(QStringLiteral("&\u00c9teindre"));
    menu.addAction(QStringLiteral("&Tout"));
    menu.addAction(QStringLiteral("\u00e9tat"));
    const std::vector<LayerMenuItem> items = layerMenuItems(menu);
    ASSERT_EQ(items.size(), 6u);
    const struct {
        const char* text;
        int hovered;
        int index;
        bool choose;
    } cases[] = {
        // Three begin with O; one is marked O.
        {"o", -1, 0, true},
        {"r", -1, 1, true},
        // Two are marked T: in turn, though one begins with another letter.
        {"t", -1, 2, false},
        {"t", 2, 4, false},
        {"t", 4, 2, false},
        // A letter of another layout, as a French keyboard types it.
        {"\u00e9", -1, 3, true},
        {"\u00c9", -1, 3, true},
    };
    for (const auto& c : cases) {
        const MenuKeyMatch match = matchMenuKey(items, c.hovered, QString::fromUtf8(c.text));
        EXPECT_EQ(match.index, c.index) << c.text << " from " << c.hovered;
        EXPECT_EQ(match.choose, c.choose) << c.text << " from " << c.hovered;
    }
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
