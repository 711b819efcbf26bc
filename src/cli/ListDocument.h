#pragma once

#include "enrichment/EntryAssembly.h"
#include "scanning/ScanResult.h"

#include <string>
#include <vector>

namespace berthline {

// The JSON document of `berthline list --json`. Its shape is documented in
// the README and read by other programs: add fields, never rename or drop one.
//   {"entries": [entry...],
//    "skipped": [entry + {"processName", "reason"}...] | null  (null without --all),
//    "diagnostics": {"duration", "portsFound", "dataSource", "timestamp"} | null,
//    "error": text | null}
// An entry: {"id", "port", "pid", "projectName", "branch", "startTime" (ISO 8601
// UTC) | null, "uptime" (whole seconds) | null, "url"}.
std::string listDocument(const ScanResult& result, const std::vector<SkippedPort>* skipped,
                         TimePoint now);

// One entry's object.
std::string entryObject(const ActivePort& entry, TimePoint now);

} // namespace berthline
