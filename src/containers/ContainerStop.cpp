/*
 * Carries out a kill of a listed row, choosing between the container engine's stop request and a
 * plain signal. A container entry is inspected first, and the stop is sent only if the same run is
 * still going; any other entry passes two checks against engine processes before it is signalled.
 * The foreground and background entry points share these checks and differ in who waits for the
 * engine's stop.
 */
#include "containers/ContainerStop.h"

#include "containers/ContainerApi.h"
#include "containers/ContainerAssembly.h"
#include "scanning/Logger.h"

#include <fstream>
#include <system_error>
#include <thread>

namespace berthline {

namespace {

// Whether the engine still runs the listed container, started when listed.
ListedSignalResult checkListedContainer(const ActivePort& entry) {
    // The id becomes part of a request path, so its form is checked before any request is built.
    // Without a start time there would be nothing to tell this run from a later one.
    if (!isContainerId(entry.containerId) || entry.engineSocket.empty() || !entry.startTime) {
        return ListedSignalResult::Refused;
    }
    const ContainerInspectAnswer inspected =
        inspectContainer(entry.engineSocket, entry.containerId);
    // Tested before the missing run, so that a deleted container counts as Gone and not as Failed.
    if (inspected.missing) {
        return ListedSignalResult::Gone;
    }
    if (!inspected.run) {
        Logger::store().error("Cannot check container %s: %s", entry.containerId.c_str(),
                              inspected.error.c_str());
        return ListedSignalResult::Failed;
    }
    if (!inspected.run->running) {
        return ListedSignalResult::Gone;
    }
    if (inspected.run->startedAt != *entry.startTime) {
        return ListedSignalResult::NotListed;
    }
    // Nothing has been sent yet: here Sent only tells the two callers that the stop may go ahead.
    return ListedSignalResult::Sent;
}

// Expects an entry that checkListedContainer() has passed. The engine answers once the container
// has ended, so the timeout has to outlast the grace period: by default 15 s against 10 s.
ListedSignalResult requestStop(const ActivePort& entry, double timeoutSeconds) {
    HttpLimits limits;
    limits.timeoutSeconds = timeoutSeconds;
    const HttpResponse response =
        unixHttpRequest(entry.engineSocket, "POST",
                        std::string(kEngineApiPrefix) + "/containers/" + entry.containerId +
                            "/stop?t=" + std::to_string(kContainerStopGraceSeconds),
                        limits);
    if (!response.ok()) {
        Logger::store().error("Cannot stop container %s: %s", entry.containerId.c_str(),
                              response.error.c_str());
        return ListedSignalResult::Failed;
    }
    switch (response.status) {
    case 204:
        return ListedSignalResult::Sent;
    case 304: // already stopped
    case 404:
        return ListedSignalResult::Gone;
    default:
        Logger::store().error("Cannot stop container %s: status %d", entry.containerId.c_str(),
                              response.status);
        return ListedSignalResult::Failed;
    }
}

} // namespace

ListedSignalResult stopListedContainer(const ActivePort& entry, double timeoutSeconds) {
    const ListedSignalResult checked = checkListedContainer(entry);
    return checked == ListedSignalResult::Sent ? requestStop(entry, timeoutSeconds) : checked;
}

ListedSignalResult stopListedContainerInBackground(const ActivePort& entry) {
    const ListedSignalResult checked = checkListedContainer(entry);
    if (checked != ListedSignalResult::Sent) {
        return checked;
    }
    try {
        // The entry is captured by copy, since the detached thread can outlive the caller's
        // reference.
        std::thread([entry] {
            const ListedSignalResult result = requestStop(entry, kContainerStopTimeoutSeconds);
            Logger::store().info("Stop of container %s: %s", entry.containerId.c_str(),
                                 describe(result));
        }).detach();
    } catch (const std::system_error&) {
        // When no thread can be started, the stop is still sent, but the caller then waits for the
        // engine.
        return requestStop(entry, kContainerStopTimeoutSeconds);
    }
    return ListedSignalResult::Sent;
}

namespace {

// The command name of `pid` now; empty when it cannot be read.
std::string commandNameOf(std::int32_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

} // namespace

namespace {

ListedSignalResult signalServer(const ActivePort& entry, int signal, bool background) {
    // Comes first, so that a container entry goes to its engine even if it is also marked
    // engineHeld.
    if (!entry.containerId.empty()) {
        return background ? stopListedContainerInBackground(entry) : stopListedContainer(entry);
    }
    if (entry.engineHeld) {
        return ListedSignalResult::Refused;
    }
    // Whatever the source listed: an engine's process is never signalled
    // (SIGTERM to dockerd stops every container on the machine).
    if (entry.pid > 0 && isContainerEngineProcess(commandNameOf(entry.pid))) {
        return ListedSignalResult::Refused;
    }
    return signalListedProcess(entry, signal);
}

} // namespace

ListedSignalResult signalListedServer(const ActivePort& entry, int signal) {
    return signalServer(entry, signal, false);
}

ListedSignalResult signalListedServerInBackground(const ActivePort& entry, int signal) {
    return signalServer(entry, signal, true);
}

std::string killRefusalReason(const ActivePort& entry) {
    // The same condition under which signalServer() refuses an engine-held row, so the two must
    // change together.
    if (entry.engineHeld && entry.containerId.empty()) {
        return "Held by a container engine whose API is not reachable";
    }
    return {};
}

} // namespace berthline
