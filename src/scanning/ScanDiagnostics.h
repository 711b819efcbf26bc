#pragma once

#include "base/Clock.h"

#include <string>

namespace berthline {

// Facts about one successful scan.
struct ScanDiagnostics {
    double duration = 0; // seconds from the start of the scan to the finished list
    long portsFound = 0; // entries after enrichment and filtering
    std::string dataSource = "lsof";
    TimePoint timestamp{}; // taken after `duration` was measured

    bool operator==(const ScanDiagnostics&) const = default;
};

} // namespace berthline
