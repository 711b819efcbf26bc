#pragma once

#include "scanning/ScanResult.h"

#include <stop_token>

namespace berthline {

// What the store asks of a scanner. `scan` blocks the calling (worker) thread
// and always returns a value: every error is folded into a failure. A stop
// request ends the scan early; its result is then dropped by the caller.
class PortScanning {
public:
    virtual ~PortScanning() = default;
    virtual ScanResult scan(std::stop_token stop) = 0;
};

} // namespace berthline
