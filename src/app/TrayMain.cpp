#include "app/TrayMain.h"

#include "app/QuaymarkApp.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "base/Logger.h"
#include "desktop/AppIdentity.h"
#include "desktop/DisplaySession.h"
#include "desktop/PanelHostChoice.h"
#include "scanning/DescriptorLimit.h"
#include "scanning/ProcessRunner.h"
#include "store/SettingsPreferences.h"

#include <QApplication>
#include <QIcon>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Berthline_PanelPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_PlatformPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_ShellPlugin)

extern "C" int berthline_tray_main(int argc, char** argv) {
    // Before any thread exists: an ignored SIGCHLD inherited from the launcher
    // would lose every tool's exit status.
    berthline::restoreDefaultChildSignal();
    // Before Qt and GLib open theirs; children get back the limit we were given.
    berthline::raiseDescriptorLimit();

    // Decided before the application connects to any display: see
    // choosePanelHost.
    berthline::QtPlatformArguments arguments(argc, argv,
                                             berthline::choosePanelHostForProcess().platform);
    QApplication app(arguments.argc(), arguments.argv());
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
    berthline::endWithin(berthline::kExitGrace, result);
    // Let a relaunch start at once.
    instance.release();
    return result;
}
