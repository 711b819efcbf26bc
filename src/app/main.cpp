#include "app/TerminationSignals.h"
#include "scanning/Logger.h"
#include "scanning/ProcessRunner.h"
#include "store/PortStore.h"
#include "store/SettingsPreferences.h"

#include <QCoreApplication>

// Until the tray and the panel exist, Berthline runs its store without a
// window: it scans and polls, logs each scan, and stops on SIGINT or SIGTERM.
int main(int argc, char** argv) {
    // Before any thread exists: an ignored SIGCHLD inherited from the launcher
    // would lose every tool's exit status.
    berthline::restoreDefaultChildSignal();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Berthline"));
    QCoreApplication::setApplicationName(QStringLiteral("Berthline"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BERTHLINE_VERSION));

    berthline::installSettingsPreferences();
    berthline::quitOnTerminationSignals(app);

    berthline::PortStore::shared().startPolling();
    return QCoreApplication::exec();
}
