#pragma once

#include "cli/CommandLine.h"
#include "cli/CommandOutput.h"
#include "enrichment/AssemblingScanner.h"

#include <chrono>
#include <functional>

namespace berthline {

// Points in `kill` where a test may change the machine, and how often it
// looks whether a port has closed.
struct KillSeams {
    std::function<void()> afterScan; // between the scan and the first signal
    std::chrono::milliseconds pollInterval{50};
};

// `berthline kill TARGET...`: stops the servers each argument names (a port,
// every listed server on a port range, every listed server of a project) as
// the panel's Kill does (SIGTERM to the listed process, and only while it is
// still that process), waits up to the timeout for the ports to close, and
// with --force sends SIGKILL to a server still listening then, after a fresh
// scan shows it is the same process. With --dry-run it prints what it would
// stop and signals nothing. One line per port; a port held by another user's
// process is named as such and not signalled. Exit status 0 when every
// port's server stopped, 1 when any did not, had no listed server or an
// argument named none, 3 when the scan failed.
int runKillCommand(const CommandLine& line, AssemblingScanner& scanner, const CommandOutput& output,
                   const KillSeams& seams = {});

} // namespace berthline
