#pragma once

#include "containers/ContainerAssembly.h"
#include "enrichment/BranchLookup.h"
#include "enrichment/CacheStore.h"
#include "enrichment/EntryAssembly.h"
#include "enrichment/StartTimes.h"
#include "enrichment/WorkingDirectories.h"
#include "scanning/ListeningSockets.h"
#include "scanning/ParsedPort.h"
#include "scanning/PortScanning.h"

#include <locale>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace berthline {

// Everything a scanner does after it has its raw facts: the entry assembly
// (project roots and branches through the cache, labels, ids), timing,
// diagnostics, the outcome's log line and the folding of every failure into
// the result. A scanner supplies the raw facts and the name of its source.
class AssemblingScanner : public PortScanning {
public:
    // The entries of a scan, or why its listing failed: a command error, or
    // something unexpected (a stop request) with its description.
    struct Collected {
        std::vector<ActivePort> entries;
        std::vector<SkippedPort> skipped; // filled only when asked for
        std::optional<ScanError> error;
        std::optional<std::string> unexpected;
        std::string dataSource;
    };

    // What a source hands over: the listing's records and, for their
    // processes, working directories and start times. With no records, the
    // assembly does not run (and the cache is left alone).
    struct RawFacts {
        std::vector<ParsedPort> ports;
        DirectoryByPid directories;
        StartTimeByPid startTimes;
        std::optional<ScanError> error;
        std::optional<std::string> unexpected;
        std::string dataSource; // empty: the scanner's own name
        std::string git;        // empty: the scanner's own git
        // The kernel's listening sockets, when the source read them anyway.
        std::optional<std::vector<ListeningSocket>> sockets;
    };

    // Blocks until the scan is done; never throws.
    ScanResult scan(std::stop_token stop) final;

    // The same scan, which also hands back the listening processes it leaves
    // out, with the reasons: with `scope` AllPorts, those on ports outside the
    // server range too. The result's entries are the panel's.
    ScanResult scan(std::stop_token stop, PortScope scope, std::vector<SkippedPort>& skipped);

    // The body of a scan, without timing, logging of the outcome or folding.
    Collected collectActivePorts(std::stop_token stop) const;
    Collected collectActivePorts(std::stop_token stop, PortScope scope, bool keepSkipped) const;

    // What the diagnostics name as the scan's source, unless the raw facts
    // name another.
    const std::string& dataSource() const { return _dataSource; }

    // Where command lines are read (on: /proc). Set before the first scan.
    void setCommandProbe(CommandProbe probe) { _probe = std::move(probe); }

    // The container step (the process-wide one unless set; nullptr: none).
    // Set before the first scan; it must outlive the scanner.
    void setContainerAssembly(ContainerAssembly* containers) { _containers = containers; }

protected:
    // `cache` must outlive the scanner; nullptr means the process-wide cache.
    AssemblingScanner(std::string dataSource, std::string git, double branchTimeoutSeconds,
                      CacheStore* cache);

    virtual RawFacts collectRawFacts(std::stop_token stop, PortScope scope) const = 0;

private:
    ScanResult scan(std::stop_token stop, PortScope scope, std::vector<SkippedPort>& skipped,
                    bool keepSkipped);

    std::string _dataSource;
    std::string _git;
    double _branchTimeoutSeconds;
    CacheStore* _cache;
    CommandProbe _probe;
    ContainerAssembly* _containers;
};

// Whole milliseconds of `seconds`, rounded, grouped as `locale` groups numbers
// ("1,234" in an English locale).
std::string formatMilliseconds(double seconds, const std::locale& locale);

// The user's locale from the environment; the classic locale when the
// environment names one that is not installed.
std::locale userLocale();

} // namespace berthline
