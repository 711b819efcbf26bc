#include "cli/CommandScan.h"

#include "enrichment/HiddenServers.h"
#include "enrichment/LivePortScanner.h"
#include "enrichment/NativePortScanner.h"

namespace berthline {

std::unique_ptr<AssemblingScanner> makeScanner(ScanSource source) {
    if (source == ScanSource::Native) {
        return std::make_unique<NativePortScanner>();
    }
    return std::make_unique<LivePortScanner>();
}

ScanSource commandSource(const std::optional<ScanSource>& asked) {
    // The setting is read only when the command names no source.
    return asked ? *asked : scanSourceSetting();
}

CommandScan runCommandScan(AssemblingScanner& scanner, PortScope scope) {
    CommandScan scan;
    scan.result = scanner.scan({}, scope, scan.skipped);
    // What the user hid is left out as the panel leaves it out: not listed,
    // not signalled, shown by --all with its reason.
    if (auto* success = scan.result.asSuccess()) {
        const HiddenServers hidden = HiddenServers::fromPreferences(*preferences());
        if (!hidden.empty()) {
            std::vector<ActivePort> entries = success->entries;
            leaveOutHidden(hidden, entries, scan.skipped);
            // Counted as the scan counts the servers it lists.
            ScanDiagnostics diagnostics = success->diagnostics;
            diagnostics.portsFound = static_cast<long>(entries.size());
            scan.result = ScanResult::success(std::move(entries), std::move(diagnostics));
        }
    }
    return scan;
}

} // namespace berthline
