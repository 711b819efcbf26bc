#include "app/TrayItem.h"

#include "ui/support/StoreDriver.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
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

QString autostartEntry() {
    return qEnvironmentVariable("XDG_CONFIG_HOME") +
           QStringLiteral("/autostart/app.berthline.Berthline.desktop");
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The menu's "Start at Login" writes and removes the autostart entry for the
// running program, and shows the file as it is whenever the menu opens.
TEST(TrayItemTest, StartAtLoginFollowsTheAutostartEntry) {
    QFile::remove(autostartEntry());
    test::StoreDriver driver;
    TrayItem tray(*driver.store());
    QAction* toggle = tray.startAtLoginAction();
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("Start at Login"));
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_TRUE(tray.menu()->actions().contains(toggle));
    EXPECT_FALSE(toggle->isChecked());

    toggle->trigger();
    EXPECT_TRUE(toggle->isChecked());
    const QByteArray written = readAll(autostartEntry());
    EXPECT_TRUE(
        written.contains("\nExec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"))
        << written.toStdString();

    // A desktop's startup settings switch it off: the menu shows that when
    // it next opens, and turning it on again rewrites the entry.
    writeAll(autostartEntry(), written + "Hidden=true\n");
    EXPECT_TRUE(toggle->isChecked()); // not read until the menu opens
    emit tray.menu()->aboutToShow();
    EXPECT_FALSE(toggle->isChecked());
    toggle->trigger();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(readAll(autostartEntry()), written);

    toggle->trigger();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(QFileInfo::exists(autostartEntry()));

    // Someone else's file at that path: shown off, and the toggle cannot
    // replace or remove it.
    const QByteArray foreign = "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n";
    writeAll(autostartEntry(), foreign);
    emit tray.menu()->aboutToShow();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(toggle->isEnabled());
    toggle->setEnabled(true); // even if it were pressed
    toggle->trigger();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(readAll(autostartEntry()), foreign);
    QFile::remove(autostartEntry());
    emit tray.menu()->aboutToShow();
    EXPECT_TRUE(toggle->isEnabled());
}

} // namespace
} // namespace berthline
