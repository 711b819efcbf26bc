#pragma once

#include "containers/UnixHttp.h"
#include "scanning/ActivePort.h"
#include "scanning/ListedProcessSignal.h"

#include <string>

namespace berthline {

// How long the engine may take to stop a container: it waits 10 s for the
// container's own exit before it kills it.
inline constexpr int kContainerStopGraceSeconds = 10;
inline constexpr double kContainerStopTimeoutSeconds = kContainerStopGraceSeconds + 5.0;

// Stops the container of a listed entry through its engine, only while the
// engine still has that container id running with the StartedAt the entry
// was listed with (a container re-created or restarted under the same name
// since the scan is NotListed). Sent: stopped now; Gone: it had stopped, or
// no longer exists; Failed: the engine refused or did not answer.
ListedSignalResult stopListedContainer(const ActivePort& entry,
                                       double timeoutSeconds = kContainerStopTimeoutSeconds);

// The same, for callers that must not wait for the engine (the panel): the
// container is checked now, and the stop itself is sent from a thread of its
// own, whose outcome is logged. Sent means the check passed and the stop was
// asked for.
ListedSignalResult stopListedContainerInBackground(const ActivePort& entry);

// What every kill of a listed row goes through: a container entry is stopped
// through its engine (whatever `signal`), a row held by an engine's process
// is Refused, and any other entry is signalled as signalListedProcess does,
// unless the process behind its pid turns out to be an engine's.
ListedSignalResult signalListedServer(const ActivePort& entry, int signal);
// The same, with a container's stop sent in the background.
ListedSignalResult signalListedServerInBackground(const ActivePort& entry, int signal);

// Why a row cannot be stopped, for the panel's disabled Kill; empty when it can.
std::string killRefusalReason(const ActivePort& entry);

} // namespace berthline
