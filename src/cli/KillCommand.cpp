/*
 * Carries out `kill` in stages that share one list with a PortKill per requested port. A scan and
 * the targets fill the list, each record is then refused, announced for a dry run or sent SIGTERM,
 * and the socket table is polled until the signalled ports close or time runs out. With --force a
 * second scan comes before SIGKILL and another wait. The `waiting` and `done` flags carry a record
 * from stage to stage: once its outcome is reported, later loops pass over it, so a port gets one
 * line.
 */
#include "cli/KillCommand.h"

#include "cli/CommandScan.h"
#include "cli/ExitStatus.h"
#include "cli/PortOwners.h"
#include "cli/ServerSelection.h"
#include "containers/ContainerStop.h"
#include "scanning/ListedProcessSignal.h"
#include "scanning/SocketTable.h"
#include "scanning/StopRecords.h"
#include "scanning/VisibleText.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <set>
#include <thread>

namespace berthline {

namespace {

// One requested port on its way through the command.
struct PortKill {
    std::uint16_t port = 0;
    std::optional<ActivePort> entry; // the listed server; none: nothing to stop
    bool waiting = false;            // signalled; the port may still be open
    bool forced = false;             // sent SIGKILL
    bool done = false;               // outcome reported
};

// Returns a copy of the first entry on the port, so a PortKill keeps its server independently of
// the scan result it came from. The SIGKILL stage calls this only after checking that its scan
// succeeded.
std::optional<ActivePort> listedOn(const ScanResult& result, std::uint16_t port) {
    for (const ActivePort& entry : result.entries()) {
        if (entry.port == port) {
            return entry;
        }
    }
    return std::nullopt;
}

// %g drops trailing zeros, so 5.0 reads "5 s" and 0.5 reads "0.5 s".
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", value);
    return text;
}

// Names come from projects and containers, so they pass through visibleText before they reach the
// terminal. A container is named by the first 12 characters of its id, or the whole id if it is
// shorter; a plain process is named by its pid.
std::string who(const ActivePort& entry) {
    if (!entry.containerId.empty()) {
        return visibleText(entry.projectName) + " (container " + visibleText(entry.container) +
               ", " + entry.containerId.substr(0, 12) + ")";
    }
    return visibleText(entry.projectName) + " (pid " + std::to_string(entry.pid) + ")";
}

std::string portLabel(std::uint16_t port) {
    return "port " + std::to_string(port) + ": ";
}

// One read of the table answers for all waiting ports. Sockets on the same port but different
// addresses collapse into one number, so a port counts as open until the last of them is gone.
std::set<std::uint16_t> openPorts() {
    std::set<std::uint16_t> ports;
    for (const ListeningSocket& socket : readListeningSocketTable().sockets) {
        ports.insert(socket.port);
    }
    return ports;
}

// Waits until none of the waiting ports listens any more, or `timeout` has
// passed; clears `waiting` on each port that closed.
void waitForClose(std::vector<PortKill>& kills, double timeout,
                  std::chrono::milliseconds pollInterval) {
    // The steady clock keeps the wait the same length when the system time is changed. Going
    // through duration<double> preserves fractions, so a timeout of 0.5 waits half a second.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(timeout));
    // The table is read before the deadline is tested, so even a timeout of 0 gets one look. The
    // sleep is not shortened near the deadline: the wait can overrun by about one pollInterval,
    // and ends with a last look.
    for (;;) {
        const std::set<std::uint16_t> open = openPorts();
        bool anyOpen = false;
        for (PortKill& kill : kills) {
            // A port cleared here is not looked at again in later rounds, so a new process that
            // binds it afterwards does not turn it back to waiting.
            if (kill.waiting && open.count(kill.port) == 0) {
                kill.waiting = false;
            }
            anyOpen = anyOpen || kill.waiting;
        }
        if (!anyOpen || std::chrono::steady_clock::now() >= until) {
            return;
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

std::string anotherUsers(std::uint16_t port) {
    return "port " + std::to_string(port) + " is held by another user's process";
}

// Why nothing on `port` is stopped: what the scan left out there, if anything.
std::string nothingListed(const CommandScan& scan, std::uint16_t port) {
    // The scan's own left-out list is asked first because it can name the process and the reason.
    // The check for another user's socket follows, and the bare message is what remains when
    // neither knows the port.
    for (const SkippedPort& left : scan.skipped) {
        if (left.entry.port == port) {
            return portLabel(port) + "no listed server (" + visibleText(left.processName) +
                   ", pid " + std::to_string(left.entry.pid) + ", is " + describe(left.reason) +
                   "; not signalled)";
        }
    }
    if (heldByAnotherUser(port)) {
        return anotherUsers(port);
    }
    return portLabel(port) + "no listed server";
}

// Tells the app beside us that this server was stopped from Berthline, so
// that it does not report the stop as one that came from elsewhere.
void recordStop(const ActivePort& entry) {
    // Without a path nothing is recorded, and the result of the append is discarded: a record that
    // cannot be written does not change the outcome of the kill. Callers get here only after a
    // signal was sent.
    if (const auto path = stopRecordPath()) {
        (void)appendStopRecord(*path, stopRecordOf(entry, SystemClock::now()));
    }
}

// The kernel reuses pids, so the start time must agree as well before two entries count as the
// same process.
bool sameProcess(const ActivePort& a, const ActivePort& b) {
    return a.pid == b.pid && a.startTime == b.startTime;
}

} // namespace

int runKillCommand(const CommandLine& line, AssemblingScanner& scanner, const CommandOutput& output,
                   const KillSeams& seams) {
    bool failed = false;
    // Closes a record: setting `done` and clearing `waiting` keeps later stages from reporting or
    // signalling it again. One failing port is enough to set `failed`, which decides the exit
    // status after all ports have been handled.
    auto report = [&](PortKill& kill, const std::string& text, bool ok) {
        kill.done = true;
        kill.waiting = false;
        if (ok) {
            output.print(text + "\n");
        } else {
            output.printError("berthline: " + text + "\n");
            failed = true;
        }
    };

    // Must outlive the target loop and the first signalling loop: `listed` points into its
    // entries, and nothingListed reads its left-out ports.
    const CommandScan scan = runCommandScan(scanner, PortScope::ServerPorts);
    if (const auto* failure = scan.result.asFailure()) {
        output.printError("berthline: " + failure->error.description() + "\n");
        return ExitStatus::ScanFailed;
    }
    // Each argument's servers, one per port, in the order asked for.
    std::vector<const ActivePort*> listed;
    for (const ActivePort& entry : scan.result.entries()) {
        listed.push_back(&entry);
    }
    std::vector<PortKill> kills;
    // The first record for a port wins. With the targets 3000 and 3000-3010, port 3000 is added by
    // the first and ignored in the second, so it is signalled and reported once.
    auto add = [&kills](std::uint16_t port, std::optional<ActivePort> entry) {
        if (std::none_of(kills.begin(), kills.end(),
                         [port](const PortKill& k) { return k.port == port; })) {
            kills.push_back(PortKill{port, std::move(entry)});
        }
    };
    for (const ServerTarget& target : line.targets) {
        // A single port gets a record even when no server is listed there, so that the loop below
        // can say why. Ranges and projects add only the rows they match, and an argument that
        // matches none is reported here instead.
        if (target.kind == ServerTarget::Kind::Port) {
            add(target.low, listedOn(scan.result, target.low));
            continue;
        }
        const TargetMatch match = matchTarget(listed, target);
        if (!match.error.empty()) {
            output.printError("berthline: " + match.error + "\n");
            failed = true;
        }
        for (const ActivePort* row : match.rows) {
            add(row->port, *row);
        }
    }
    if (seams.afterScan) {
        seams.afterScan();
    }

    for (PortKill& kill : kills) {
        if (!kill.entry) {
            report(kill, nothingListed(scan, kill.port), false);
            continue;
        }
        // Another user's server cannot be stopped from here; say so rather
        // than that the system refused.
        if (kill.entry->containerId.empty() && processOfAnotherUser(kill.entry->pid)) {
            report(kill, anotherUsers(kill.port), false);
            continue;
        }
        if (const std::string why = killRefusalReason(*kill.entry); !why.empty()) {
            report(kill, portLabel(kill.port) + who(*kill.entry) + " not signalled: " + why, false);
            continue;
        }
        // Placed after the refusals, so a dry run reports the same unstoppable ports as a real run
        // would and fails for them too.
        if (line.dryRun) {
            report(kill, portLabel(kill.port) + "would stop " + who(*kill.entry), true);
            continue;
        }
        const ListedSignalResult result = signalListedServer(*kill.entry, SIGTERM);
        if (result == ListedSignalResult::Sent) {
            recordStop(*kill.entry);
            kill.waiting = true;
        } else if (result == ListedSignalResult::Gone) {
            // Counts as success, since the server is no longer running, but no stop is recorded
            // because no signal was sent.
            report(kill, portLabel(kill.port) + who(*kill.entry) + " had already exited", true);
        } else {
            report(kill,
                   portLabel(kill.port) + who(*kill.entry) + " not signalled: " + describe(result),
                   false);
        }
    }
    if (line.dryRun) {
        return failed ? ExitStatus::NothingFound : ExitStatus::Success;
    }
    // All signals are out before the wait begins, so the ports share one timeout: three servers
    // with a timeout of 5 take about 5 seconds at worst, not 15.
    waitForClose(kills, line.timeoutSeconds, seams.pollInterval);
    for (PortKill& kill : kills) {
        // Neither done nor waiting means signalled and closed within the timeout. Records without
        // an entry were already reported above, so dereferencing it is valid.
        if (!kill.done && !kill.waiting) {
            report(kill, portLabel(kill.port) + "stopped " + who(*kill.entry), true);
        }
    }

    const bool anyLeft =
        std::any_of(kills.begin(), kills.end(), [](const PortKill& k) { return k.waiting; });
    if (anyLeft && line.force) {
        // Only the process a fresh scan still finds on the port, and only if
        // it is the one signalled before, gets the stronger signal.
        const CommandScan fresh = runCommandScan(scanner, PortScope::ServerPorts);
        for (PortKill& kill : kills) {
            if (!kill.waiting) {
                continue;
            }
            const std::optional<ActivePort> now =
                fresh.result.isSuccess() ? listedOn(fresh.result, kill.port) : std::nullopt;
            // No entry has two meanings. After a successful scan the port has no listed server any
            // more, and the loop below reports the stop; after a failed scan the holder cannot be
            // confirmed, so SIGKILL is withheld and the port fails.
            if (!now) {
                if (fresh.result.isSuccess()) {
                    kill.waiting = false; // closed since the wait
                    continue;
                }
                report(kill,
                       portLabel(kill.port) + "still listening, and the scan before SIGKILL " +
                           "failed: " + fresh.result.asFailure()->error.description(),
                       false);
                continue;
            }
            if (!sameProcess(*now, *kill.entry)) {
                report(kill, portLabel(kill.port) + "now held by " + who(*now) + "; not signalled",
                       false);
                continue;
            }
            const ListedSignalResult result = signalListedServer(*now, SIGKILL);
            // Remembered for the wording below: "killed ... with SIGKILL" for a server that needed
            // it, "stopped" for one that went away after SIGTERM alone.
            kill.forced = result == ListedSignalResult::Sent;
            if (kill.forced) {
                recordStop(*now);
            }
            if (result == ListedSignalResult::Gone) {
                kill.waiting = false;
            } else if (result != ListedSignalResult::Sent) {
                report(kill,
                       portLabel(kill.port) + who(*now) + " not sent SIGKILL: " + describe(result),
                       false);
            }
        }
        // The full timeout applies again, so with --force the command can wait about twice the
        // value given.
        waitForClose(kills, line.timeoutSeconds, seams.pollInterval);
        for (PortKill& kill : kills) {
            if (!kill.done && !kill.waiting) {
                report(kill,
                       portLabel(kill.port) + (kill.forced ? "killed " : "stopped ") +
                           who(*kill.entry) + (kill.forced ? " with SIGKILL" : ""),
                       true);
            }
        }
    }
    // What is left was signalled and is still waiting. The hint about --force is added only when
    // that option was not used.
    for (PortKill& kill : kills) {
        if (!kill.done) {
            report(kill,
                   portLabel(kill.port) + who(*kill.entry) + " still listening after " +
                       seconds(line.timeoutSeconds) + (line.force ? "" : "; --force sends SIGKILL"),
                   false);
        }
    }
    return failed ? ExitStatus::NothingFound : ExitStatus::Success;
}

} // namespace berthline
