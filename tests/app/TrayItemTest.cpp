#include "app/TrayItem.h"

#include "ui/support/StoreDriver.h"

#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace berthline {
namespace {

QVariantList oneServer(int port = 3000) {
    return {QVariantMap{{QStringLiteral("port"), port},
                        {QStringLiteral("pid"), 4242},
                        {QStringLiteral("projectName"), QStringLiteral("webshop")},
                        {QStringLiteral("branch"), QStringLiteral("main")}}};
}

// The store notifies `lastError` after every scan; the icon must be drawn
// again only when the count or the error text really changed.
TEST(TrayItemTest, RedrawsOnlyWhenTheCountOrTheErrorChanges) {
    test::StoreDriver driver;
    TrayItem tray(*driver.store());
    EXPECT_EQ(tray.toolTip(), QStringLiteral("No dev servers"));
    qint64 key = tray.icon().cacheKey();

    ASSERT_TRUE(driver.reset()); // an empty scan again: nothing to draw
    EXPECT_EQ(tray.icon().cacheKey(), key);

    ASSERT_TRUE(driver.showEntries(oneServer()));
    EXPECT_NE(tray.icon().cacheKey(), key);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("1 dev server"));
    EXPECT_EQ(trayTint(tray.shownState()), TrayTint::Green);
    key = tray.icon().cacheKey();

    ASSERT_TRUE(driver.showEntries(oneServer())); // the same list: no redraw
    EXPECT_EQ(tray.icon().cacheKey(), key);

    ASSERT_TRUE(driver.fail(QStringLiteral("exit 1"))); // entries stay, the error shows
    EXPECT_NE(tray.icon().cacheKey(), key);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("1 dev server\nPort scan failed: exit 1"));
    EXPECT_EQ(trayTint(tray.shownState()), TrayTint::Green);
    key = tray.icon().cacheKey();

    ASSERT_TRUE(driver.fail(QStringLiteral("exit 1"))); // the same failure again
    EXPECT_EQ(tray.icon().cacheKey(), key);
}

TEST(TrayItemTest, ErrorWithNoServersTurnsOrange) {
    test::StoreDriver driver;
    TrayItem tray(*driver.store());
    ASSERT_TRUE(driver.failTimeout());
    EXPECT_EQ(trayTint(tray.shownState()), TrayTint::Orange);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("No dev servers\nPort scan timed out"));
}

TEST(TrayItemTest, OnlyTheFirstShowingCounts) {
    test::StoreDriver driver;
    TrayItem tray(*driver.store());
    QSignalSpy firstShown(&tray, &TrayItem::firstShown);
    tray.show();
    tray.show();
    EXPECT_EQ(firstShown.count(), 1);
}

} // namespace
} // namespace berthline
