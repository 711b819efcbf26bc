// The start notification's "Open in Browser" opens the server's page the way
// the panel's Open does, which follows $BROWSER (here a stand-in that writes
// down what it was asked to open).

#include "base/Preferences.h"
#include "store/DesktopNotifications.h"
#include "store/ServerNotifier.h"
#include "support/NotificationServer.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"
#include "ui/platform/Platform.h"
#include "ui/support/StoreDriver.h"

#include <QFile>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace berthline {
namespace {

// Follows one click through the whole chain: a new entry in the store makes the notifier post over
// the private bus, the fake service sends the action back, the signal reaches Platform, and the
// script named by $BROWSER records the address it was given.
TEST(NotificationActionsTest, OpenInBrowserGoesThroughTheBrowserVariable) {
    test::TempDir dir;
    const auto opened = dir.path() / "opened";
    // The script appends its first argument and a newline, so a second launch would add a second
    // line and break the exact comparison at the end.
    const auto browser =
        dir.writeFile("browser", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
    // Without the execute bit the script could not be started as a program.
    ASSERT_EQ(::chmod(browser.c_str(), 0755), 0);
    ::setenv("BROWSER", browser.c_str(), 1);
    auto prefs = std::make_shared<MemoryPreferences>();
    prefs->setBool(PreferenceKeys::notifyOnStart, true);
    setPreferences(prefs);

    auto bus = test::PrivateBus::start();
    ASSERT_TRUE(bus);
    test::NotificationServer service;
    ASSERT_TRUE(service.serve(bus->connect(QStringLiteral("service"))));
    test::StoreDriver driver;
    DesktopNotifications notifications(bus->connect(QStringLiteral("app")),
                                       {QStringLiteral("Berthline"),
                                        QStringLiteral("app.berthline.Berthline"),
                                        QStringLiteral("app.berthline.Berthline")});
    ServerNotifier notifier(*driver.store(), notifications);
    // As the app wires it.
    Platform platform;
    QObject::connect(&notifier, &ServerNotifier::openInBrowserRequested, &platform,
                     [&platform](const QString& url) { platform.openUrl(url); });

    // The empty list goes first, so port 4000 is an addition to a known list and not part of the
    // first one.
    ASSERT_TRUE(driver.showEntries({}));
    ASSERT_TRUE(driver.showEntries({QVariantMap{{QStringLiteral("port"), 4000},
                                                {QStringLiteral("pid"), 4242},
                                                {QStringLiteral("projectName"), "blog"},
                                                {QStringLiteral("branch"), "main"}}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.calls().empty(); }, 20000));
    // Fatal on a mismatch, because the lines below index the first call.
    ASSERT_EQ(service.calls().size(), 1u);
    EXPECT_EQ(service.calls()[0].summary, "blog is listening on 4000");
    service.invoke(service.calls()[0].id, ServerNotifier::kOpenBrowserAction);

    QByteArray written;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Opened anew on each poll: until the script has run there is no file, the failed open
            // yields an empty array, and the wait goes on.
            QFile file(QString::fromStdString(opened.string()));
            written = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return !written.isEmpty();
        },
        20000));
    // Port 4000 becomes the localhost address; the newline comes from the script's printf.
    EXPECT_EQ(written, "http://localhost:4000\n");
    ::unsetenv("BROWSER");
    setPreferences(nullptr);
}

} // namespace
} // namespace berthline

int main(int argc, char** argv) {
    // Never the user's settings, and a browser found only through $BROWSER
    // where no desktop is named.
    berthline::test::TempDir configHome;
    ::setenv("XDG_CONFIG_HOME", configHome.path().c_str(), 1);
    // Built after the variable is set, and destroyed before configHome, so the folder outlasts the
    // application.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
