#include "enrichment/CacheStore.h"

namespace berthline {

CacheStore& CacheStore::shared() {
    static CacheStore cache(Clock::system());
    return cache;
}

CacheStore::CacheStore(const Clock& clock)
    : _clock(clock) {}

std::optional<GitRoot> CacheStore::cachedGitRoot(const std::string& directory) const {
    std::lock_guard lock(_gitRootsLock);
    auto it = _gitRoots.find(directory);
    if (it == _gitRoots.end()) {
        return std::nullopt;
    }
    return it->second;
}

void CacheStore::storeGitRoot(const std::string& directory, GitRoot root) {
    std::lock_guard lock(_gitRootsLock);
    _gitRoots.insert_or_assign(directory, std::move(root));
}

std::optional<std::string> CacheStore::cachedBranch(const std::string& rootPath,
                                                    double maxAgeSeconds) const {
    const TimePoint now = _clock.now();
    std::optional<CachedBranch> cached;
    {
        std::lock_guard lock(_branchesLock);
        auto it = _branches.find(rootPath);
        if (it == _branches.end()) {
            return std::nullopt;
        }
        cached = it->second;
    }
    const double age = secondsBetween(cached->resolved, now);
    if (!(maxAgeSeconds > age) || !cached->watch.unchanged()) {
        return std::nullopt;
    }
    return std::move(cached->branch);
}

void CacheStore::storeBranch(const std::string& rootPath, std::string branch, HeadWatch watch) {
    const TimePoint now = _clock.now();
    std::lock_guard lock(_branchesLock);
    _branches.insert_or_assign(rootPath, CachedBranch{std::move(branch), now, std::move(watch)});
}

void CacheStore::prune(const std::set<std::string>& liveDirectories,
                       const std::set<std::string>& liveRootPaths) {
    {
        std::lock_guard lock(_gitRootsLock);
        std::erase_if(_gitRoots,
                      [&](const auto& entry) { return liveDirectories.count(entry.first) == 0; });
    }
    std::lock_guard lock(_branchesLock);
    std::erase_if(_branches,
                  [&](const auto& entry) { return liveRootPaths.count(entry.first) == 0; });
}

} // namespace berthline
