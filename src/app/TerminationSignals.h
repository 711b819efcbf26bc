#pragma once

#include <chrono>

class QCoreApplication;

namespace berthline {

// Turns SIGINT and SIGTERM into a clean QCoreApplication::quit() on the GUI
// thread (a self-pipe watched by a socket notifier), so Ctrl-C or a service
// manager ends the event loop instead of killing the process mid-scan.
void quitOnTerminationSignals(QCoreApplication& app);

// How long the teardown after the event loop may take.
inline constexpr std::chrono::milliseconds kExitGrace{1500};

// Called once the event loop has ended: should the teardown (the scan thread
// joined, the settings written) not be done within `grace`, the process ends
// at once with `status` (_exit). A thread stuck in the kernel on a folder that
// stopped answering can then never keep Berthline from quitting.
void endWithin(std::chrono::milliseconds grace, int status);

} // namespace berthline
