#include "app/AppIdentity.h"
#include "app/QuaymarkApp.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "scanning/Logger.h"
#include "scanning/ProcessRunner.h"
#include "store/SettingsPreferences.h"

#include <QApplication>
#include <QIcon>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstring>

Q_IMPORT_QML_PLUGIN(Berthline_PanelPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_PlatformPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_ShellPlugin)

namespace {

constexpr char kUsage[] = "Usage: berthline [--version] [--help]\n"
                          "\n"
                          "Berthline sits in the system tray and lists the development servers\n"
                          "running on this machine. Click its icon to see them.\n"
                          "\n"
                          "  --version  print the version and exit\n"
                          "  --help     print this help and exit\n";

// A desktop program answers --version and --help and reads nothing else from
// its command line. Both are answered before any connection to the display,
// so they work in a plain terminal.
bool answeredCommandLine(int argc, char** argv, int& exitCode) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("%s %s\n", berthline::kAppName, BERTHLINE_VERSION);
            exitCode = 0;
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            exitCode = 0;
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    if (answeredCommandLine(argc, argv, exitCode)) {
        return exitCode;
    }

    // Before any thread exists: an ignored SIGCHLD inherited from the launcher
    // would lose every tool's exit status.
    berthline::restoreDefaultChildSignal();

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Berthline"));
    QApplication::setApplicationName(QStringLiteral("Berthline"));
    QApplication::setApplicationVersion(QStringLiteral(BERTHLINE_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(berthline::kAppId));
    QApplication::setWindowIcon(
        QIcon(QStringLiteral(":/berthline/app/app.berthline.Berthline.svg")));
    // The panel comes and goes; Berthline lives on in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    berthline::setLogSubsystem(berthline::kAppId);
    berthline::installSettingsPreferences();
    berthline::quitOnTerminationSignals(app);

    berthline::SingleInstance instance(QString::fromLatin1(berthline::kAppId));
    if (instance.claim() == berthline::SingleInstance::Role::Secondary) {
        berthline::Logger::lifecycle().info("Berthline is already running; showing its panel");
        return 0;
    }

    berthline::QuaymarkApp quaymark(instance);
    if (quaymark.installTookOver()) {
        instance.release();
        return 0;
    }
    quaymark.start();
    const int result = QApplication::exec();
    // Let a relaunch start at once.
    instance.release();
    return result;
}
