#include "scanning/DescriptorLimit.h"

#include <algorithm>
#include <atomic>

namespace berthline {

namespace {
// Written once before any thread starts, read by every spawn after.
std::atomic<bool> raised{false};
std::atomic<rlim_t> originalSoft{0};
} // namespace

void raiseDescriptorLimit() {
    rlimit limit{};
    if (raised.load() || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
        limit.rlim_cur == limit.rlim_max) {
        return;
    }
    const rlim_t soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    originalSoft.store(soft);
    raised.store(true);
}

std::optional<rlimit> childDescriptorLimit() {
    if (!raised.load()) {
        return std::nullopt;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return std::nullopt;
    }
    // Lowered since by someone else: the children keep what there is.
    limit.rlim_cur = std::min(limit.rlim_max, originalSoft.load());
    return limit;
}

} // namespace berthline
