// The panel's own window on a real X server: what hiding it, by each of the
// ways a user has, leaves behind for the next showing.

#include "app/PanelWindow.h"
#include "desktop/PanelPlacement.h"
#include "support/TempDir.h"
#include "ui/panel/PortStoreSingleton.h"
#include "ui/support/StoreDriver.h"

#include <QApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

Q_IMPORT_QML_PLUGIN(Berthline_PanelPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_PlatformPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_ShellPlugin)

using namespace berthline;

namespace {

const QRect kTrayIcon(600, 0, 24, 24);
const QPoint kPointer(612, 12);

enum class HideBy { FocusLoss, Escape, TrayIcon };

class PanelWindowTest : public ::testing::TestWithParam<HideBy> {
protected:
    void SetUp() override {
        PortStoreSingleton::setInstance(driver.store());
        ASSERT_TRUE(driver.showEntries({QVariantMap{{QStringLiteral("port"), 8123},
                                                    {QStringLiteral("pid"), 4242},
                                                    {QStringLiteral("projectName"), "shop"},
                                                    {QStringLiteral("branch"), "main"}}}));
    }
    void TearDown() override {
        panel.hide();
        PortStoreSingleton::setInstance(nullptr);
    }

    bool showPanel() {
        panel.showAttached(kTrayIcon, kPointer);
        return panel.view() != nullptr && QTest::qWaitForWindowActive(panel.view());
    }

    QQuickItem* named(const char* name) const {
        return panel.view()->rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    QObject* popover() const {
        return panel.view()->rootObject()->findChild<QObject*>(QStringLiteral("versionPopover"));
    }
    bool popoverOpen() const { return popover()->property("visible").toBool(); }

    void clickOn(QQuickItem* item) {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(panel.view(), Qt::LeftButton, {}, centre.toPoint());
    }

    test::StoreDriver driver;
    PanelWindow panel;
};

} // namespace

TEST_P(PanelWindowTest, HidingThePanelClosesTheVersionPopover) {
    ASSERT_TRUE(showPanel());
    QQuickItem* more = named("moreButton");
    ASSERT_NE(more, nullptr);
    ASSERT_NE(popover(), nullptr);
    QObject* header = popover()->parent();
    clickOn(more);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popoverOpen(); }, 2000));
    EXPECT_TRUE(header->property("showMenu").toBool());

    switch (GetParam()) {
    case HideBy::FocusLoss: {
        QWidget elsewhere;
        elsewhere.setGeometry(100, 400, 200, 100);
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.isVisible(); }, 5000));
        break;
    }
    case HideBy::Escape:
        // The first Escape may go to the popover, the way a platform
        // dismisses it; the panel hides at the latest on the second.
        for (int i = 0; i < 2 && panel.isVisible(); ++i) {
            QTest::keyClick(panel.view(), Qt::Key_Escape);
            QTest::qWait(50);
        }
        ASSERT_FALSE(panel.isVisible());
        break;
    case HideBy::TrayIcon:
        panel.toggle(kTrayIcon, kPointer);
        ASSERT_FALSE(panel.isVisible());
        break;
    }
    EXPECT_FALSE(header->property("showMenu").toBool());

    // Shown again a while later, as a user would open it.
    QTest::qWait(400);
    ASSERT_TRUE(showPanel());
    QTest::qWait(200);
    EXPECT_FALSE(popoverOpen());
    EXPECT_FALSE(header->property("showMenu").toBool());
    // The more button still opens it, with one press.
    clickOn(more);
    EXPECT_TRUE(QTest::qWaitFor([&] { return popoverOpen(); }, 2000));
}

// On XWayland the compositor takes the X input focus back from the
// override-redirect panel at once; keys still come through its keyboard
// grab, to a scene in which no item holds the focus.
TEST_F(PanelWindowTest, EscapeClosesThePanelWhenNoItemHoldsTheFocus) {
    ASSERT_TRUE(showPanel());
    panel.view()->contentItem()->setFocus(false);
    ASSERT_EQ(panel.view()->activeFocusItem(), nullptr);
    QTest::keyClick(panel.view(), Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
}

namespace {

QVariantList manyEntries(int count) {
    QVariantList list;
    for (int i = 0; i < count; ++i) {
        list.append(QVariantMap{{QStringLiteral("port"), 3000 + i},
                                {QStringLiteral("pid"), 10000 + i},
                                {QStringLiteral("projectName"), QStringLiteral("app%1").arg(i)},
                                {QStringLiteral("branch"), "main"}});
    }
    return list;
}

// Where the panel opens from: an icon at the top or the bottom of the
// 1280x800 screen, or no tray at all.
enum class From { TopIcon, BottomIcon, NoTray };

struct LongListCase {
    From from;
    int rows;
};

class PanelLongListTest : public ::testing::TestWithParam<LongListCase> {
protected:
    void SetUp() override {
        PortStoreSingleton::setInstance(driver.store());
        ASSERT_TRUE(driver.showEntries(manyEntries(GetParam().rows)));
    }
    void TearDown() override {
        panel.hide();
        PortStoreSingleton::setInstance(nullptr);
    }

    QQuickItem* list() const {
        return panel.view()->rootObject()->findChild<QQuickItem*>(QStringLiteral("entryRows"));
    }
    // The row at `index` in the window's coordinates, or an empty rectangle
    // while it is not built.
    QRectF rowInWindow(int index) const {
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row),
                                  Q_ARG(int, index));
        if (row == nullptr) {
            return {};
        }
        return row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    }
    void wheel(int notches) {
        const QPointF at(panel.view()->width() / 2.0, panel.view()->height() / 2.0);
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent event(at, panel.view()->mapToGlobal(at), QPoint(),
                              QPoint(0, notches < 0 ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(panel.view(), &event);
        }
    }

    test::StoreDriver driver;
    PanelWindow panel;
};

} // namespace

// However long the list, the window stays on the screen and off the icon,
// its header at the top; the rows it cannot show are reached by the wheel.
TEST_P(PanelLongListTest, StaysOnScreenAndScrollsToTheLastRow) {
    const LongListCase& c = GetParam();
    const QRect icon = c.from == From::TopIcon ? QRect(1200, 0, 24, 24) : QRect(1200, 776, 24, 24);
    if (c.from == From::NoTray) {
        panel.showStandalone(QStringLiteral("No system tray found."));
    } else {
        panel.showAttached(icon, icon.center());
    }
    ASSERT_NE(panel.view(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.view()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list() != nullptr; }, 3000));
    QTest::qWait(100);

    const QRect screen = panel.view()->screen()->availableGeometry();
    const QRect window = panel.view()->frameGeometry();
    EXPECT_TRUE(screen.contains(window)) << window.y() << " " << window.height();
    if (c.from != From::NoTray) {
        EXPECT_FALSE(window.intersects(icon)) << "the panel covers the icon";
    }
    // Longer than the room: cut to it (all but the icon, its gap, and any
    // frame), not left short.
    EXPECT_GE(window.height(), screen.height() - 24 - 4 - 1);

    const int last = c.rows - 1;
    EXPECT_TRUE(rowInWindow(0).isValid());
    EXPECT_FALSE(rowInWindow(last).isValid() &&
                 rowInWindow(last).bottom() <= panel.view()->height())
        << "the last row shows before any scrolling";
    for (int i = 0; i < c.rows * 2 && !(rowInWindow(last).isValid() &&
                                        rowInWindow(last).bottom() <= panel.view()->height());
         ++i) {
        wheel(-1);
    }
    const QRectF lastRow = rowInWindow(last);
    ASSERT_TRUE(lastRow.isValid()) << "the wheel never brought the last row";
    EXPECT_LE(lastRow.bottom(), panel.view()->height());
    // Under the header, not over it.
    QQuickItem* header =
        panel.view()->rootObject()->findChild<QQuickItem*>(QStringLiteral("portHeaderView"));
    if (header != nullptr) {
        EXPECT_GE(lastRow.top(), header->mapToScene(QPointF(0, header->height())).y());
    }
    // Back to the top, the header where it was.
    wheel(c.rows * 2);
    EXPECT_TRUE(rowInWindow(0).isValid());
    EXPECT_GE(rowInWindow(0).top(), 0);
    EXPECT_EQ(panel.view()->frameGeometry(), window) << "the window moved while the list scrolled";
}

// A placement of the test's own: the window takes its flags, its height
// limit, who places it and its size from the placement, tells it of each
// showing and hiding, and closes on its click elsewhere.
class ScriptedPlacement final : public PanelPlacement {
public:
    const char* name() const override { return "scripted"; }
    Qt::WindowFlags attachedFlags() const override {
        return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    }
    bool pinsSize() const override { return true; }
    bool placesWindow() const override { return false; }
    void refresh() override { ++refreshes; }
    int heightLimit(bool attached, const QRect& trayIcon, QPoint pointer, const QRect&,
                    const QMargins&) const override {
        lastAsked = {attached, trayIcon, pointer};
        return kLimit;
    }
    void shown(QWindow& window) override { shownWith = &window; }
    void hidden() override { ++hides; }

    static constexpr int kLimit = 150;
    struct Question {
        bool attached = false;
        QRect trayIcon;
        QPoint pointer;
    };
    mutable Question lastAsked;
    int refreshes = 0;
    QWindow* shownWith = nullptr;
    int hides = 0;
};

TEST(PanelPlacementSeam, TheWindowFollowsItsPlacement) {
    test::StoreDriver driver;
    PortStoreSingleton::setInstance(driver.store());
    ASSERT_TRUE(driver.showEntries({QVariantMap{{QStringLiteral("port"), 8123},
                                                {QStringLiteral("pid"), 4242},
                                                {QStringLiteral("projectName"), "shop"}}}));
    auto owned = std::make_unique<ScriptedPlacement>();
    ScriptedPlacement& placement = *owned;
    PanelWindow panel(std::move(owned));

    const QPoint start(40, 300);
    panel.showAttached(kTrayIcon, kPointer);
    ASSERT_NE(panel.view(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.view()));
    QTRY_VERIFY(placement.shownWith != nullptr);

    EXPECT_EQ(placement.shownWith, panel.view());
    EXPECT_GE(placement.refreshes, 1);
    EXPECT_TRUE(placement.lastAsked.attached);
    EXPECT_EQ(placement.lastAsked.trayIcon, kTrayIcon);
    EXPECT_EQ(placement.lastAsked.pointer, kPointer);
    EXPECT_EQ(panel.view()->flags(), placement.attachedFlags());
    EXPECT_EQ(panel.view()->rootObject()->property("maximumHeight").toReal(),
              qreal(ScriptedPlacement::kLimit));
    // Pinned to its content's size.
    EXPECT_EQ(panel.view()->minimumSize(), panel.view()->maximumSize());
    // Not placed under the icon, which the real placements would do.
    panel.view()->setPosition(start);
    panel.hide();
    EXPECT_EQ(placement.hides, 1);
    panel.showAttached(kTrayIcon, kPointer);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.view()));
    EXPECT_EQ(panel.view()->position(), start);
    EXPECT_GE(placement.refreshes, 2);

    emit placement.clickedOutside();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(placement.hides, 2);
    PortStoreSingleton::setInstance(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Each, PanelLongListTest,
    ::testing::Values(LongListCase{From::TopIcon, 17}, LongListCase{From::TopIcon, 30},
                      LongListCase{From::TopIcon, 368}, LongListCase{From::BottomIcon, 17},
                      LongListCase{From::BottomIcon, 368}, LongListCase{From::NoTray, 30},
                      LongListCase{From::NoTray, 1000}),
    [](const auto& info) {
        const char* from = info.param.from == From::TopIcon      ? "TopIcon"
                           : info.param.from == From::BottomIcon ? "BottomIcon"
                                                                 : "NoTray";
        return std::string(from) + std::to_string(info.param.rows);
    });

INSTANTIATE_TEST_SUITE_P(Each, PanelWindowTest,
                         ::testing::Values(HideBy::FocusLoss, HideBy::Escape, HideBy::TrayIcon),
                         [](const auto& info) {
                             switch (info.param) {
                             case HideBy::FocusLoss:
                                 return "FocusLoss";
                             case HideBy::Escape:
                                 return "Escape";
                             case HideBy::TrayIcon:
                                 return "TrayIcon";
                             }
                             return "Unknown";
                         });

int main(int argc, char** argv) {
    // Never the user's settings; and the panel, not the onboarding.
    test::TempDir configHome;
    ::setenv("XDG_CONFIG_HOME", configHome.path().c_str(), 1);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Berthline"));
    QCoreApplication::setApplicationName(QStringLiteral("Berthline"));
    QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
