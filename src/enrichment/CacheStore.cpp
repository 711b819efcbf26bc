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
    std::shared_ptr<const HeadWatch> watch;
    std::string branch;
    {
        std::lock_guard lock(_branchesLock);
        auto it = _branches.find(rootPath);
        if (it == _branches.end() || !(maxAgeSeconds > secondsBetween(it->second.resolved, now))) {
            return std::nullopt;
        }
        watch = it->second.watch;
        branch = it->second.branch;
    }
    // The files are looked at without the lock: a slow file system holds up
    // no other lookup.
    if (watch && !watch->unchanged()) {
        return std::nullopt;
    }
    return branch;
}

void CacheStore::storeBranch(const std::string& rootPath, std::string branch, HeadWatch watch) {
    const TimePoint now = _clock.now();
    std::lock_guard lock(_branchesLock);
    _branches.insert_or_assign(
        rootPath,
        CachedBranch{std::move(branch), now, std::make_shared<const HeadWatch>(std::move(watch))});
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

std::optional<ProcessCommand> CacheStore::cachedCommand(std::int32_t pid,
                                                        std::optional<TimePoint> startTime) const {
    std::lock_guard lock(_commandsLock);
    auto it = _commands.find(pid);
    if (it == _commands.end() || it->second.startTime != startTime) {
        return std::nullopt;
    }
    return it->second.command;
}

void CacheStore::storeCommand(std::int32_t pid, std::optional<TimePoint> startTime,
                              ProcessCommand command) {
    std::lock_guard lock(_commandsLock);
    _commands.insert_or_assign(pid, CachedCommand{startTime, std::move(command)});
}

void CacheStore::pruneCommands(const std::set<std::int32_t>& livePids) {
    std::lock_guard lock(_commandsLock);
    std::erase_if(_commands, [&](const auto& entry) { return livePids.count(entry.first) == 0; });
}

} // namespace berthline
