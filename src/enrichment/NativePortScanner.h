#pragma once

#include "enrichment/AssemblingScanner.h"
#include "scanning/NativeListing.h"

#include <string>

namespace berthline {

// The scanner that asks the kernel: the socket table over netlink (or the
// /proc/net/tcp files where netlink is forbidden), the holders' name, working
// directory and start time from /proc, all without starting a process or a
// thread; then the same assembly as the lsof-based scanner. Command names are
// the kernel's (up to 15 characters, where lsof cuts them to 9).
class NativePortScanner final : public AssemblingScanner {
public:
    // What the diagnostics name as the source: the netlink table, or the
    // /proc/net files it fell back to.
    static constexpr const char* kDataSource = "native";
    static constexpr const char* kFallbackDataSource = "native (/proc/net/tcp)";

    // The resolved git and the process-wide cache.
    NativePortScanner();
    // `cache` must outlive the scanner; nullptr means the process-wide cache.
    explicit NativePortScanner(std::string git, double branchTimeoutSeconds = kBranchTimeoutSeconds,
                               CacheStore* cache = nullptr, NativeListing::Seams seams = {});

    NativeListing& listing() { return _listing; }

protected:
    RawFacts collectRawFacts(std::stop_token stop, PortScope scope) const override;

private:
    NativeListing _listing;
};

} // namespace berthline
