#include "app/TrayItem.h"

#include "base/Preferences.h"
#include "desktop/DbusMenuExporter.h"
#include "desktop/LayerMenu.h"
#include "store/SettingsPreferences.h"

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

// The notification settings' check marks, in every form the menu takes: the
// QMenu itself (XEmbed trays, Qt's own menus), the lines of the menu drawn on
// Wayland, and dbusmenu for desktops that draw it. A press writes the
// settings file; an edit of the file shows when the menu next opens.
TEST(TrayItemTest, NotificationCheckMarksFollowTheSettings) {
    const QString file =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Berthline/NotificationMenu.ini");
    QFile::remove(file);
    setPreferences(std::make_shared<SettingsPreferences>(file));
    test::StoreDriver driver;
    TrayItem tray(*driver.store());
    QAction* onStop = tray.notifyOnStopAction();
    QAction* onStart = tray.notifyOnStartAction();
    ASSERT_NE(onStop, nullptr);
    ASSERT_NE(onStart, nullptr);
    EXPECT_EQ(onStop->text(), QStringLiteral("Notify When a Server Stops"));
    EXPECT_EQ(onStart->text(), QStringLiteral("Notify When a Server Starts"));
    // The defaults: told of stops, not of starts.
    EXPECT_TRUE(onStop->isChecked());
    EXPECT_FALSE(onStart->isChecked());

    const auto drawnLine = [&](QAction* action) {
        for (const LayerMenuItem& item : layerMenuItems(*tray.menu())) {
            if (item.action == action) {
                return std::optional<LayerMenuItem>(item);
            }
        }
        return std::optional<LayerMenuItem>();
    };
    DbusMenuExporter exporter(tray.menu());
    DBusMenuLayoutItem root;
    exporter.GetLayout(0, -1, {}, root);
    const auto exported = [&](const QString& label) {
        for (const DBusMenuItemProperties& item : exporter.GetGroupProperties({}, {})) {
            if (item.properties.value(QStringLiteral("label")).toString() == label) {
                return item.properties;
            }
        }
        return QVariantMap();
    };

    onStart->trigger();
    onStop->trigger();
    EXPECT_TRUE(onStart->isChecked());
    EXPECT_FALSE(onStop->isChecked());
    SettingsPreferences written(file);
    EXPECT_EQ(written.boolValue(PreferenceKeys::notifyOnStart), true);
    EXPECT_EQ(written.boolValue(PreferenceKeys::notifyOnStop), false);
    ASSERT_TRUE(drawnLine(onStart));
    EXPECT_TRUE(drawnLine(onStart)->checkable);
    EXPECT_TRUE(drawnLine(onStart)->checked);
    EXPECT_FALSE(drawnLine(onStop)->checked);
    const QVariantMap startItem = exported(QStringLiteral("Notify When a Server Starts"));
    EXPECT_EQ(startItem.value(QStringLiteral("toggle-type")).toString(), "checkmark");
    EXPECT_EQ(startItem.value(QStringLiteral("toggle-state")).toInt(), 1);
    EXPECT_EQ(exported(QStringLiteral("Notify When a Server Stops"))
                  .value(QStringLiteral("toggle-state"))
                  .toInt(),
              0);

    // Edited by hand, with a value that is no switch: the default shows.
    writeAll(file, "[General]\nnotifyOnStop=often\nnotifyOnStart=false\n");
    exporter.AboutToShow(0);
    EXPECT_TRUE(onStop->isChecked());
    EXPECT_FALSE(onStart->isChecked());
    EXPECT_EQ(exported(QStringLiteral("Notify When a Server Starts"))
                  .value(QStringLiteral("toggle-state"))
                  .toInt(),
              0);
    setPreferences(nullptr);
}

} // namespace
} // namespace berthline
