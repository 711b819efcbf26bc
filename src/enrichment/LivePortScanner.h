#pragma once

#include "enrichment/BranchLookup.h"
#include "enrichment/CacheStore.h"
#include "enrichment/StartTimes.h"
#include "enrichment/WorkingDirectories.h"
#include "scanning/ListeningSockets.h"
#include "scanning/PortScanning.h"
#include "scanning/ToolPaths.h"

#include <locale>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace berthline {

// Time limits of the commands of one scan, in seconds.
struct ScanTimeLimits {
    double listing = kListingTimeoutSeconds;
    double workingDirectories = kWorkingDirectoryTimeoutSeconds;
    double startTimes = kStartTimeTimeoutSeconds;
    double branch = kBranchTimeoutSeconds;
};

// The scanner the store uses: one call of `scan` runs the socket listing, the
// working-directory and start-time lookups side by side, and the entry
// assembly, and folds every failure into the result.
class LivePortScanner final : public PortScanning {
public:
    // The entries of a scan, or why its listing failed: a command error, or
    // something unexpected (a stop request) with its description.
    struct Collected {
        std::vector<ActivePort> entries;
        std::optional<ScanError> error;
        std::optional<std::string> unexpected;
    };

    // The real tools, looked for in their usual places at every scan (so that
    // one installed while the program runs is found), the usual limits and
    // the process-wide cache.
    LivePortScanner();
    // The tools looked for in `search` at every scan. `cache` must outlive the
    // scanner; nullptr means the process-wide cache.
    explicit LivePortScanner(ToolSearch search, ScanTimeLimits limits = {},
                             CacheStore* cache = nullptr);
    // Always these tools.
    explicit LivePortScanner(ToolPaths tools, ScanTimeLimits limits = {},
                             CacheStore* cache = nullptr);

    // Blocks until the scan is done; never throws. A stop request during the
    // listing ends it with a failure; later it only cuts the commands short.
    ScanResult scan(std::stop_token stop) override;

    // The body of a scan, without timing, logging of the outcome or folding.
    Collected collectActivePorts(std::stop_token stop) const;

    static std::vector<ParsedPort> parseListeningSockets(std::string_view output) {
        return berthline::parseListeningSockets(output);
    }

    // The tools the next scan would use.
    ToolPaths tools() const;

private:
    std::optional<ToolSearch> _search;
    ToolPaths _tools;
    ScanTimeLimits _limits;
    CacheStore* _cache;
};

// Whole milliseconds of `seconds`, rounded, grouped as `locale` groups numbers
// ("1,234" in an English locale).
std::string formatMilliseconds(double seconds, const std::locale& locale);

// The user's locale from the environment; the classic locale when the
// environment names one that is not installed.
std::locale userLocale();

} // namespace berthline
