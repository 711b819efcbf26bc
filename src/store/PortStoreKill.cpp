#include "store/PortStore.h"

#include "base/Logger.h"
#include "base/Preferences.h"

#include <QDateTime>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <exception>
#include <set>

// Kill actions: a signal only to the process the last scan listed (its pid
// and start time checked again), and a rescan where the list was wrong.

namespace berthline {

namespace {

void logNotListed(std::int32_t pid, std::uint16_t port) {
    Logger::store().error(
        "Refused to signal PID %d on port %hu: it is no longer the listed process", pid, port);
}

} // namespace

bool PortStore::signalListed(const ActivePort& entry, bool& rescan) {
    // kill(2) reads 0 as our own process group and -1 as every process we
    // may signal; a listing only ever reports single, positive ids.
    if (entry.pid <= 0) {
        Logger::store().error("Refused to signal PID %d on port %hu: not a single process",
                              entry.pid, entry.port);
        return false;
    }
    const ListedSignalResult result = _sendSignal(entry, SIGTERM);
    switch (result) {
    case ListedSignalResult::Sent:
        return true;
    case ListedSignalResult::Gone:
    case ListedSignalResult::Failed:
        // The listed process ended by itself, or is not ours to stop: as
        // with any failed signal the row goes all the same.
        return true;
    case ListedSignalResult::NotListed:
        // The pid came round to another process, or the server no longer
        // listens there: the row is out of date, and so may be the others.
        logNotListed(entry.pid, entry.port);
        rescan = true;
        return false;
    case ListedSignalResult::Refused:
        break;
    }
    Logger::store().error("Refused to signal PID %d on port %hu: %s", entry.pid, entry.port,
                          describe(result));
    return false;
}

void PortStore::kill(int pid, int port) {
    if (port < 0 || port > 65535) {
        Logger::store().error("Refused to signal PID %d: %d is not a port", pid, port);
        return;
    }
    const auto port16 = static_cast<std::uint16_t>(port);
    // The row's pid and port, checked against what the last scan listed: the
    // start time it recorded is what tells the listed process from another
    // that took its pid since.
    const auto listed = std::find_if(entries().begin(), entries().end(), [&](const auto& entry) {
        return entry.port == port16 && entry.pid == pid;
    });
    if (listed == entries().end()) {
        if (pid <= 0) {
            Logger::store().error("Refused to signal PID %d on port %hu: not a single process", pid,
                                  port16);
            return;
        }
        logNotListed(pid, port16);
        refresh();
        return;
    }
    bool rescan = false;
    const bool sent = signalListed(*listed, rescan);
    if (rescan) {
        refresh();
    }
    if (!sent) {
        return;
    }
    _recentlyKilled[port16] = _clock.now();
    Logger::store().info("Killed PID %d on port %hu", pid, port16);
    emit killSent(*listed);
}

void PortStore::removeEntry(int port) {
    // Nothing to take out: the list, and everyone listening to it, stay as
    // they are.
    const bool listed = std::any_of(entries().begin(), entries().end(), [port](const auto& entry) {
        return static_cast<int>(entry.port) == port;
    });
    if (!listed) {
        return;
    }
    std::vector<ActivePort> kept;
    kept.reserve(entries().size());
    for (const auto& entry : entries()) {
        if (static_cast<int>(entry.port) != port) {
            kept.push_back(entry);
        }
    }
    assignEntries(kept, kRemoveEntryAnimationMs);
}

void PortStore::killAll() {
    if (entries().empty()) {
        return;
    }
    const std::vector<ActivePort> current = entries();
    std::vector<ActivePort> refused;
    long signalled = 0;
    bool rescan = false;
    // A server on several ports is listed once per port and signalled once
    // per record. After the first signal it may already be letting go of
    // its sockets, so for its later records a process that no longer
    // listens is the one just stopped, not another that took its pid.
    std::set<std::int32_t> stopped;
    for (const auto& entry : current) {
        if (stopped.contains(entry.pid)) {
            // Still checked, so it reaches nothing else; what it finds of a
            // process already confirmed and signalled is not a mismatch.
            (void)_sendSignal(entry, SIGTERM);
            _recentlyKilled[entry.port] = _clock.now();
            ++signalled;
            emit killSent(entry);
            continue;
        }
        if (signalListed(entry, rescan)) {
            stopped.insert(entry.pid);
            _recentlyKilled[entry.port] = _clock.now();
            ++signalled;
            emit killSent(entry);
        } else {
            refused.push_back(entry);
        }
    }
    Logger::store().info("Killed %ld processes", signalled);
    assignEntries(refused, kKillAllAnimationMs);
    if (rescan) {
        refresh();
    }
}

} // namespace berthline
