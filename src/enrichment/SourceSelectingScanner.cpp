/*
 * Chooses between two scanners by a preference and forwards the scan to the chosen one. The
 * setting is read once at the start of each scan, so a change takes effect with the next scan and
 * one under way keeps its scanner.
 */
#include "enrichment/SourceSelectingScanner.h"

#include "base/Preferences.h"
#include "enrichment/LivePortScanner.h"
#include "enrichment/NativePortScanner.h"

namespace berthline {

ScanSource scanSourceFromSetting(const std::optional<std::string>& value) {
    // The spelling must match exactly: "LSOF" parses to nothing and so selects the native source.
    return value && parseScanSourceName(*value) == ScanSource::Lsof ? ScanSource::Lsof
                                                                    : ScanSource::Native;
}

ScanSource scanSourceSetting() {
    return scanSourceFromSetting(preferences()->stringValue(PreferenceKeys::scanSource));
}

std::string_view scanSourceName(ScanSource source) {
    return source == ScanSource::Native ? "native" : "lsof";
}

// The inverse of scanSourceName; the spellings in both must change together.
std::optional<ScanSource> parseScanSourceName(std::string_view name) {
    if (name == "native") {
        return ScanSource::Native;
    }
    if (name == "lsof") {
        return ScanSource::Lsof;
    }
    return std::nullopt;
}

SourceSelectingScanner::SourceSelectingScanner()
    : SourceSelectingScanner(std::make_shared<LivePortScanner>(),
                             std::make_shared<NativePortScanner>()) {}

// Both pointers must be non-null, since scan dereferences whichever the setting picks.
SourceSelectingScanner::SourceSelectingScanner(std::shared_ptr<PortScanning> lsof,
                                               std::shared_ptr<PortScanning> native)
    : _lsof(std::move(lsof))
    , _native(std::move(native)) {}

ScanResult SourceSelectingScanner::scan(std::stop_token stop) {
    PortScanning& scanner = scanSourceSetting() == ScanSource::Native ? *_native : *_lsof;
    return scanner.scan(std::move(stop));
}

} // namespace berthline
