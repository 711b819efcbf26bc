#pragma once

#include "enrichment/AssemblingScanner.h"
#include "scanning/ListeningSockets.h"
#include "scanning/ToolPaths.h"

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

// The scanner built on the tools: the socket listing (lsof), then the
// working-directory (lsof) and start-time (ps) lookups side by side; the
// assembly and the rest are the shared ones.
class LivePortScanner final : public AssemblingScanner {
public:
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

    static std::vector<ParsedPort> parseListeningSockets(std::string_view output) {
        return berthline::parseListeningSockets(output);
    }

    // The tools the next scan would use.
    ToolPaths tools() const;

protected:
    // A missing lsof fails the scan with what to do about it. A stop request
    // during the listing ends the scan with a failure; later it only cuts the
    // commands short.
    RawFacts collectRawFacts(std::stop_token stop, PortScope scope) const override;

private:
    std::optional<ToolSearch> _search;
    ToolPaths _tools;
    ScanTimeLimits _limits;
};

} // namespace berthline
