#include "app/TerminationSignals.h"
#include "scanning/Logger.h"
#include "store/PortStore.h"
#include "store/SettingsPreferences.h"

#include <QCoreApplication>

// Until the tray and the panel exist, Berthline runs its store without a
// window: it scans and polls, logs each scan, and stops on SIGINT or SIGTERM.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Berthline"));
    QCoreApplication::setApplicationName(QStringLiteral("Berthline"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BERTHLINE_VERSION));

    berthline::installSettingsPreferences();
    berthline::quitOnTerminationSignals(app);

    berthline::PortStore::shared().startPolling();
    return QCoreApplication::exec();
}
