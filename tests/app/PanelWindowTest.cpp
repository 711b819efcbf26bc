// The panel's own window on a real X server: what hiding it, by each of the
// ways a user has, leaves behind for the next showing.

#include "app/PanelWindow.h"
#include "support/TempDir.h"
#include "ui/panel/PortStoreSingleton.h"
#include "ui/support/StoreDriver.h"

#include <QApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTest>
#include <QWidget>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <cstdlib>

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
