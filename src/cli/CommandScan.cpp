/*
 * Gives a command its scanner and port source, then runs one scan and returns the result together
 * with the processes left out of it.
 */
#include "cli/CommandScan.h"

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
    return scan;
}

} // namespace berthline
