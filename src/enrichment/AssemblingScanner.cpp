/*
 * Turns the raw facts a derived scanner collects into a finished scan result. The public scans
 * funnel into one private overload, which times the run, has collectActivePorts gather and
 * assemble, then logs the outcome and folds errors and standard exceptions into a failure.
 * Collecting goes in a fixed order: raw facts, container step, entry assembly, container merge,
 * since each step works on what the one before left. The stop token travels along to the raw
 * listing and to the git command.
 */
#include "enrichment/AssemblingScanner.h"

#include "enrichment/EntryAssembly.h"
#include "scanning/Logger.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <fmt/format.h>

namespace berthline {

namespace {
// The user's locale, loaded once for the process: loading it maps and unmaps
// the locale archive, which at every scan cost more than a whole native scan.
const std::locale& processLocale() {
    // Initialised on the first call, and only once even if threads race; a later change of the
    // environment goes unnoticed.
    static const std::locale locale = userLocale();
    return locale;
}
} // namespace

AssemblingScanner::AssemblingScanner(std::string dataSource, std::string git,
                                     double branchTimeoutSeconds, CacheStore* cache)
    : _dataSource(std::move(dataSource))
    , _git(std::move(git))
    , _branchTimeoutSeconds(branchTimeoutSeconds)
    , _cache(cache ? cache : &CacheStore::shared())
    , _containers(&ContainerAssembly::shared()) {}

AssemblingScanner::Collected AssemblingScanner::collectActivePorts(std::stop_token stop) const {
    return collectActivePorts(std::move(stop), PortScope::ServerPorts, false);
}

AssemblingScanner::Collected AssemblingScanner::collectActivePorts(std::stop_token stop,
                                                                   PortScope scope,
                                                                   bool keepSkipped) const {
    // The token is copied here, not moved, because the branch command below needs it too.
    RawFacts facts = collectRawFacts(stop, scope);
    Collected collected;
    collected.dataSource = facts.dataSource.empty() ? _dataSource : std::move(facts.dataSource);
    // Either failure ends the pass before the container step and the cache are touched; the source
    // name is already set by then.
    if (facts.error || facts.unexpected) {
        collected.error = std::move(facts.error);
        collected.unexpected = std::move(facts.unexpected);
        return collected;
    }
    const BranchCommand command{facts.git.empty() ? _git : facts.git, _branchTimeoutSeconds, stop};
    // Containers replace their forwarders' records before the assembly.
    ContainerAssembly::Pass containers;
    if (_containers) {
        containers =
            _containers->take(facts.ports, command, facts.sockets ? &*facts.sockets : nullptr);
    }
    // Tested after the container step, which can take records out: a listing of forwarders alone
    // may leave nothing to assemble.
    if (!facts.ports.empty()) {
        collected.entries = keepSkipped
                                ? buildActivePorts(facts.ports, facts.directories, facts.startTimes,
                                                   *_cache, command, collected.skipped, _probe)
                                : buildActivePorts(facts.ports, facts.directories, facts.startTimes,
                                                   *_cache, command, _probe);
    }
    // Outside the check above, so that containers still get their entries when no other record is
    // left.
    ContainerAssembly::merge(containers, collected.entries,
                             keepSkipped ? &collected.skipped : nullptr);
    return collected;
}

ScanResult AssemblingScanner::scan(std::stop_token stop) {
    std::vector<SkippedPort> skipped;
    return scan(std::move(stop), PortScope::ServerPorts, skipped, false);
}

ScanResult AssemblingScanner::scan(std::stop_token stop, PortScope scope,
                                   std::vector<SkippedPort>& skipped) {
    return scan(std::move(stop), scope, skipped, true);
}

ScanResult AssemblingScanner::scan(std::stop_token stop, PortScope scope,
                                   std::vector<SkippedPort>& skipped, bool keepSkipped) {
    try {
        // The steady clock keeps the duration right when the system time is changed mid-scan; the
        // system clock only supplies the timestamp.
        const auto started = std::chrono::steady_clock::now();
        Collected collected = collectActivePorts(stop, scope, keepSkipped);
        // Checked first, so a command error wins if both fields are set.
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
        // Counted before the entries are moved into the result below; skipped processes are not
        // included.
        diagnostics.portsFound = static_cast<long>(collected.entries.size());
        diagnostics.dataSource = std::move(collected.dataSource);
        diagnostics.timestamp = Clock::system().now();
        Logger::scanner().info("Scan complete: %ld ports in %sms", diagnostics.portsFound,
                               formatMilliseconds(diagnostics.duration, processLocale()).c_str());
        // Reached only on success: after a failed collection the caller's vector keeps its old
        // content. Without keepSkipped it ends up empty.
        skipped = std::move(collected.skipped);
        return ScanResult::success(std::move(collected.entries), std::move(diagnostics));
    } catch (const std::exception& e) {
        // Out of memory and the like: still an answer, never an exception.
        Logger::scanner().error("Scan failed unexpectedly: %s", e.what());
        return ScanResult::failure(ScanError::lsofFailed(e.what()));
    }
}

std::string formatMilliseconds(double seconds, const std::locale& locale) {
    // Rounds before the range check: 1.2346 s gives 1234.6, then 1235. Infinity, NaN and
    // magnitudes from 1e15 up come out as 0.
    const double milliseconds = std::round(seconds * 1000.0);
    // Far beyond any real scan; keeps the conversion below defined.
    const long long whole = std::isfinite(milliseconds) && std::fabs(milliseconds) < 1e15
                                ? static_cast<long long>(milliseconds)
                                : 0;
    // The L option is what applies the locale's grouping; without it fmt would ignore the locale.
    return fmt::format(locale, "{:L}", whole);
}

std::locale userLocale() {
    try {
        return std::locale("");
    } catch (const std::runtime_error&) {
        // The classic locale has no digit grouping, so 1234 stays "1234".
        return std::locale::classic();
    }
}

} // namespace berthline
