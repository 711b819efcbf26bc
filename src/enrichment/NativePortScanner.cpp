/*
 * Takes one reading of the kernel's listening sockets through the listing and turns it into the
 * raw facts the shared assembly works from. The source label is set first, so failed and empty
 * results carry it too. Errors, then a stop request, end the work before anything is handed on;
 * after that the per-process details are split into one map for directories and one for start
 * times, both keyed by process id.
 */
#include "enrichment/NativePortScanner.h"

#include "scanning/Logger.h"
#include "scanning/ProcessRunner.h"
#include "scanning/ToolPaths.h"

namespace berthline {

NativePortScanner::NativePortScanner()
    : NativePortScanner(ToolPaths::resolve().git) {}

NativePortScanner::NativePortScanner(std::string git, double branchTimeoutSeconds,
                                     CacheStore* cache, NativeListing::Seams seams)
    : AssemblingScanner(kDataSource, std::move(git), branchTimeoutSeconds, cache)
    , _listing(std::move(seams)) {}

AssemblingScanner::RawFacts NativePortScanner::collectRawFacts(std::stop_token stop,
                                                               PortScope scope) const {
    NativeFacts native = _listing.read(scope);
    RawFacts facts;
    facts.dataSource =
        native.source == SocketTableSource::ProcFiles ? kFallbackDataSource : kDataSource;
    if (native.error) {
        facts.error = ScanError::lsofFailed("cannot read the socket table (" + *native.error + ")");
        return facts;
    }
    if (native.holderError) {
        // A server left out unseen would vanish from the list: the scan fails.
        facts.error = ScanError::lsofFailed("cannot read the holders of listening sockets (" +
                                            *native.holderError + ")");
        return facts;
    }
    // The read is not given the stop token, so a stop request made while it runs is noticed here
    // and its result dropped.
    if (stop.stop_requested()) {
        facts.unexpected = std::string(kCancelledDescription);
        return facts;
    }
    // Moved before the check for no ports, so that an empty scan still reports its sockets.
    facts.sockets = std::move(native.sockets);
    if (native.ports.empty()) {
        Logger::scanner().debug("The socket table holds no listening ports");
        return facts;
    }
    for (auto& [pid, process] : native.processes) {
        // A detail that could not be had leaves no entry in its map; the port itself stays listed.
        if (process.workingDirectory) {
            facts.directories.emplace(pid, std::move(*process.workingDirectory));
        }
        if (process.startTime) {
            facts.startTimes.emplace(pid, *process.startTime);
        }
    }
    facts.ports = std::move(native.ports);
    return facts;
}

} // namespace berthline
