#pragma once

class QCoreApplication;

namespace berthline {

// Turns SIGINT and SIGTERM into a clean QCoreApplication::quit() on the GUI
// thread (a self-pipe watched by a socket notifier), so Ctrl-C or a service
// manager ends the event loop instead of killing the process mid-scan.
void quitOnTerminationSignals(QCoreApplication& app);

} // namespace berthline
