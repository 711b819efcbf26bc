#include "enrichment/LivePortScanner.h"

#include "enrichment/EntryAssembly.h"
#include "scanning/Logger.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <fmt/format.h>
#include <system_error>
#include <thread>

namespace berthline {

LivePortScanner::LivePortScanner()
    : LivePortScanner(ToolSearch::system()) {}

LivePortScanner::LivePortScanner(ToolSearch search, ScanTimeLimits limits, CacheStore* cache)
    : _search(std::move(search))
    , _limits(limits)
    , _cache(cache ? cache : &CacheStore::shared()) {}

LivePortScanner::LivePortScanner(ToolPaths tools, ScanTimeLimits limits, CacheStore* cache)
    : _tools(std::move(tools))
    , _limits(limits)
    , _cache(cache ? cache : &CacheStore::shared()) {}

ToolPaths LivePortScanner::tools() const {
    return _search ? ToolPaths::resolve(*_search) : _tools;
}

LivePortScanner::Collected LivePortScanner::collectActivePorts(std::stop_token stop) const {
    // A few stat calls per scan: a tool installed or moved while the program
    // runs is picked up by the next scan.
    if (_search && !anyExecutable(_search->lsof)) {
        return Collected{
            {}, ScanError::lsofFailed(lsofMissingMessage(_search->lsof)), std::nullopt};
    }
    const ToolPaths tools = this->tools();
    CommandResult listing = runListingCommand(tools, _limits.listing, stop);
    if (listing.cancelled()) {
        return Collected{{}, std::nullopt, std::string(kCancelledDescription)};
    }
    if (!listing.succeeded()) {
        return Collected{{},
                         listing.error.value_or(ScanError::lsofFailed(tools.lsof + " failed")),
                         std::nullopt};
    }

    const std::vector<ParsedPort> ports = parseListeningSockets(listing.output);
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

    return Collected{buildActivePorts(ports, directories, startTimes, *_cache,
                                      BranchCommand{tools.git, _limits.branch, stop}),
                     std::nullopt, std::nullopt};
}

ScanResult LivePortScanner::scan(std::stop_token stop) {
    try {
        const auto started = std::chrono::steady_clock::now();
        Collected collected = collectActivePorts(stop);
        if (collected.error) {
            Logger::scanner().error("Scan failed: %s", collected.error->description().c_str());
            return ScanResult::failure(*collected.error);
        }
        if (collected.unexpected) {
            // A stop request (quitting, going to sleep) is no failure: its
            // result is dropped, so it is worth a debug line at most.
            Logger::scanner().debug("Scan failed unexpectedly: %s", collected.unexpected->c_str());
            return ScanResult::failure(ScanError::lsofFailed(*collected.unexpected));
        }

        ScanDiagnostics diagnostics;
        diagnostics.duration =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        diagnostics.portsFound = static_cast<long>(collected.entries.size());
        diagnostics.dataSource = "lsof";
        diagnostics.timestamp = Clock::system().now();
        Logger::scanner().info("Scan complete: %ld ports in %sms", diagnostics.portsFound,
                               formatMilliseconds(diagnostics.duration, userLocale()).c_str());
        return ScanResult::success(std::move(collected.entries), std::move(diagnostics));
    } catch (const std::exception& e) {
        // Out of memory and the like: still an answer, never an exception.
        Logger::scanner().error("Scan failed unexpectedly: %s", e.what());
        return ScanResult::failure(ScanError::lsofFailed(e.what()));
    }
}

std::string formatMilliseconds(double seconds, const std::locale& locale) {
    const double milliseconds = std::round(seconds * 1000.0);
    // Far beyond any real scan; keeps the conversion below defined.
    const long long whole = std::isfinite(milliseconds) && std::fabs(milliseconds) < 1e15
                                ? static_cast<long long>(milliseconds)
                                : 0;
    return fmt::format(locale, "{:L}", whole);
}

std::locale userLocale() {
    try {
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

} // namespace berthline
