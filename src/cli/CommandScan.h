#pragma once

#include "enrichment/AssemblingScanner.h"
#include "enrichment/EntryAssembly.h"
#include "enrichment/SourceSelectingScanner.h"

#include <memory>
#include <optional>
#include <vector>

namespace berthline {

// One scan for a command, on the source asked for or the setting's.
struct CommandScan {
    ScanResult result = ScanResult::failure(ScanError::lsofFailed("no scan"));
    std::vector<SkippedPort> skipped; // with PortScope::AllPorts or `keepSkipped`
};

// The scanner of a source, on the real tools.
std::unique_ptr<AssemblingScanner> makeScanner(ScanSource source);

// The source a command scans with: the one asked for, else the setting.
ScanSource commandSource(const std::optional<ScanSource>& asked);

// Runs one scan. `scope` AllPorts also reads ports outside the server range;
// the listed processes left out come back in `skipped` either way.
CommandScan runCommandScan(AssemblingScanner& scanner, PortScope scope);

} // namespace berthline
