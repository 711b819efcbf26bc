#include "enrichment/LivePortScanner.h"

#include "base/Logger.h"

#include <system_error>
#include <thread>

namespace berthline {

LivePortScanner::LivePortScanner()
    : LivePortScanner(ToolSearch::system()) {}

LivePortScanner::LivePortScanner(ToolSearch search, ScanTimeLimits limits, CacheStore* cache)
    : AssemblingScanner("lsof", ToolPaths::resolve(search).git, limits.branch, cache)
    , _search(std::move(search))
    , _limits(limits) {}

LivePortScanner::LivePortScanner(ToolPaths tools, ScanTimeLimits limits, CacheStore* cache)
    : AssemblingScanner("lsof", tools.git, limits.branch, cache)
    , _tools(std::move(tools))
    , _limits(limits) {}

ToolPaths LivePortScanner::tools() const {
    return _search ? ToolPaths::resolve(*_search) : _tools;
}

LivePortScanner::RawFacts LivePortScanner::collectRawFacts(std::stop_token stop,
                                                           PortScope scope) const {
    // A few stat calls per scan: a tool installed or moved while the program
    // runs is picked up by the next scan.
    if (_search && !anyExecutable(_search->lsof)) {
        RawFacts facts;
        facts.error = ScanError::lsofFailed(lsofMissingMessage(_search->lsof));
        return facts;
    }
    const ToolPaths tools = this->tools();
    CommandResult listing = runListingCommand(tools, _limits.listing, stop);
    if (listing.cancelled()) {
        RawFacts facts;
        facts.unexpected = std::string(kCancelledDescription);
        return facts;
    }
    if (!listing.succeeded()) {
        RawFacts facts;
        facts.error = listing.error.value_or(ScanError::lsofFailed(tools.lsof + " failed"));
        return facts;
    }

    std::vector<ParsedPort> ports = berthline::parseListeningSockets(listing.output, scope);
    if (ports.empty()) {
        Logger::scanner().debug("lsof returned no listening ports");
        return {};
    }

    ProcessIdSet pids;
    for (const ParsedPort& port : ports) {
        pids.insert(port.pid);
    }

    // Both lookups cost mostly waiting for their tool, so they run side by
    // side: the start times on a second thread, the directories on this one.
    StartTimeByPid startTimes;
    auto lookUpStartTimes = [&] {
        startTimes = lookupStartTimes(pids, tools.ps, _limits.startTimes, stop);
    };
    std::optional<std::jthread> startTimeWorker;
    try {
        startTimeWorker.emplace(lookUpStartTimes);
    } catch (const std::system_error&) {
        // No thread to be had: do the two one after the other.
    }
    DirectoryByPid directories =
        lookupWorkingDirectories(pids, tools.lsof, _limits.workingDirectories, stop);
    if (startTimeWorker) {
        startTimeWorker->join();
    } else {
        lookUpStartTimes();
    }

    RawFacts facts;
    facts.ports = std::move(ports);
    facts.directories = std::move(directories);
    facts.startTimes = std::move(startTimes);
    facts.git = tools.git;
    return facts;
}

} // namespace berthline
