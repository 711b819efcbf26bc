#include "InstallFixture.h"

#include "desktop/DesktopEntry.h"
#include "install/LinuxInstallPlatform.h"

#include <QProcess>

#include <QStringList>

namespace berthline::test {
namespace {

TEST(DesktopEntryFolderTest, FollowsXdgDataHome) {
    struct Case {
        QString xdgDataHome;
        QString folder;
    };
    // An empty value falls back to the home folder. A trailing slash must not be doubled, so
    // "/data/ann/" and "/data/ann" give the same folder.
    const std::vector<Case> cases = {
        {QString(), QStringLiteral("/home/ann/.local/share/applications")},
        {QStringLiteral("/data/ann"), QStringLiteral("/data/ann/applications")},
        {QStringLiteral("/data/ann/"), QStringLiteral("/data/ann/applications")},
        // Relative values are invalid and ignored.
        {QStringLiteral("data"), QStringLiteral("/home/ann/.local/share/applications")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktopEntryFolder(QStringLiteral("/home/ann"), c.xdgDataHome), c.folder)
            << c.xdgDataHome.toStdString();
    }
}

// Reads an Exec value back the way a desktop reads it: string escapes first,
// then the quoting of arguments, then field codes.
QStringList parseExec(const QString& value) {
    // This pass has to finish before quotes are looked at, because both passes consume
    // backslashes: four in the value become two here, and inside quotes the next pass turns those
    // into one.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == QLatin1Char('n')   ? QChar('\n')
                         : next == QLatin1Char('t') ? QChar('\t')
                         : next == QLatin1Char('r') ? QChar('\r')
                         : next == QLatin1Char('s') ? QChar(' ')
                                                    : next;
        } else {
            // A backslash that ends the value has nothing to escape and is kept as it is.
            unescaped += value[i];
        }
    }
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    // Tells an empty quoted argument from no argument: "" sets it and yields an empty string,
    // while a run of spaces leaves it false and yields nothing.
    bool any = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        // Inside quotes the escaped character is taken literally, so an escaped quote does not
        // close the argument.
        if (inQuotes && c == QLatin1Char('\\') && i + 1 < unescaped.size()) {
            current += unescaped[++i];
        } else if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            any = true;
        } else if (!inQuotes && c == QLatin1Char(' ')) {
            if (any) {
                arguments << current;
            }
            current.clear();
            any = false;
        } else if (c == QLatin1Char('%') && i + 1 < unescaped.size() &&
                   unescaped[i + 1] == QLatin1Char('%')) {
            // A doubled percent sign collapses to one, in or out of quotes: "100%%u" reads back as
            // "100%u".
            current += c;
            ++i;
            any = true;
        } else {
            current += c;
            any = true;
        }
    }
    // No space follows the last argument, so the loop has not stored it yet.
    if (any) {
        arguments << current;
    }
    return arguments;
}

TEST(DesktopEntryTest, ExecNamesExactlyTheInstalledExecutable) {
    const std::vector<QString> paths = {
        QStringLiteral("/home/ann/Applications/Berthline.app/berthline"),
        QStringLiteral("/home/ann lee/Applications/Berthline.app/berthline"),
        QStringLiteral("/home/o'neil/\"quoted\"/Berthline.app/berthline"),
        QStringLiteral("/home/$USER/`id`/back\\slash/Berthline.app/berthline"),
        QStringLiteral("/home/100%u %f/Berthline.app/berthline"),
        QStringLiteral("/home/tab\there/new\nline/berthline"),
    };
    for (const QString& path : paths) {
        const QString exec = desktopExecArgument(path);
        // Comparing with a list of one also catches a path that falls apart: "/home/ann lee/..."
        // without quotes would read back as two arguments.
        EXPECT_EQ(parseExec(exec), QStringList{path}) << exec.toStdString();
        EXPECT_FALSE(exec.contains(QLatin1Char('\n'))) << "a line break would end the entry";
    }
}

class DesktopLaunchTest : public InstallFixture {};

// A real desktop launcher (GLib's, through gio) starts exactly the installed
// executable from an entry whose path holds quotes and shell characters.
TEST_F(DesktopLaunchTest, GioStartsTheExecutableTheEntryNames) {
    const QString bundle = makeBundle(path("it's \"odd\" $HOME `id` back\\slash/Berthline.app"));
    const QString executable = bundle + QStringLiteral("/berthline");
    const QString entry = path("app.berthline.Berthline.desktop");
    LinuxInstallPlatform platform;
    ASSERT_EQ(platform.writeFile(
                  entry, desktopEntryText(executable, bundle + QStringLiteral("/icon.svg"))),
              std::nullopt);
    ::setenv("BERTHLINE_STAND_IN_SECONDS", "0", 1);

    QProcess gio;
    gio.start(QStringLiteral("/usr/bin/gio"), {QStringLiteral("launch"), entry});
    ASSERT_TRUE(gio.waitForFinished(10000));
    ASSERT_EQ(gio.exitCode(), 0) << gio.readAllStandardError().toStdString();
    // gio can exit before the started program has written its line, so the log is polled, for up
    // to 10 seconds, before its first run is read.
    ASSERT_TRUE(waitFor([&] { return !standInRuns().empty(); }, 10));
    EXPECT_EQ(standInRuns()[0][0], executable.toStdString());
}

TEST(DesktopEntryTest, EntryHasTheKeysOfAnApplication) {
    const QString exe = QStringLiteral("/home/ann/Applications/Berthline.app/berthline");
    const QString icon = QStringLiteral("/home/ann/Applications/Berthline.app/"
                                        "app.berthline.Berthline.svg");
    // Splitting into lines makes the checks below match complete lines, so a longer value that
    // merely begins with the expected one fails.
    const QStringList lines =
        QString::fromUtf8(desktopEntryText(exe, icon)).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.front(), QStringLiteral("[Desktop Entry]"));
    for (const QString& expected :
         {QStringLiteral("Type=Application"), QStringLiteral("Name=Berthline"),
          QStringLiteral("Exec=\"") + exe + QLatin1Char('"'), QStringLiteral("Icon=") + icon,
          QStringLiteral("Terminal=false")}) {
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString();
    }
}

} // namespace
} // namespace berthline::test
