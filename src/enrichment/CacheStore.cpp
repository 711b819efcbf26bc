#include "enrichment/CacheStore.h"

namespace berthline {

CacheStore& CacheStore::shared() {
    static CacheStore cache(Clock::system());
    return cache;
}

CacheStore::CacheStore(const Clock& clock, FileChecks checks)
    : _clock(clock)
    , _checks(checks) {}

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
                                                    double maxAgeSeconds,
                                                    const FileCheck& unchanged) const {
    const TimePoint now = _clock.now();
    _changeEvents.collect();
    std::shared_ptr<const HeadWatch> watch;
    std::string branch;
    bool fresh = false;
    {
        std::lock_guard lock(_branchesLock);
        auto it = _branches.find(rootPath);
        if (it == _branches.end()) {
            return std::nullopt;
        }
        CachedBranch& cached = it->second;
        fresh = maxAgeSeconds > secondsBetween(cached.resolved, now);
        if (cached.changes) {
            // The reports stand for every stat below: the sources where there
            // are some, else the watched files alone.
            if (cached.changes->changed() || (!fresh && !cached.sources)) {
                return std::nullopt;
            }
            if (!fresh) {
                cached.resolved = now;
            }
            return cached.branch;
        }
        // Past its age, an answer read from files is checked against all of
        // them (stats only) instead of being read again; the sources include
        // every watched file.
        watch = fresh ? cached.watch : cached.sources;
        if (!fresh && !watch) {
            return std::nullopt;
        }
        branch = cached.branch;
    }
    // The files are looked at without the lock: a slow file system holds up
    // no other lookup.
    if (watch && !(unchanged ? unchanged(watch) : watch->unchanged())) {
        return std::nullopt;
    }
    if (!fresh) {
        std::lock_guard lock(_branchesLock);
        auto it = _branches.find(rootPath);
        // Unless an answer stored meanwhile replaced the one checked.
        if (it != _branches.end() && it->second.sources == watch) {
            it->second.resolved = now;
        }
    }
    return branch;
}

void CacheStore::storeBranch(const std::string& rootPath, std::string branch, HeadWatch watch,
                             HeadWatch sources) {
    const TimePoint now = _clock.now();
    std::shared_ptr<const HeadWatch> kept;
    if (!sources.empty()) {
        kept = std::make_shared<const HeadWatch>(std::move(sources));
    }
    auto watched = std::make_shared<const HeadWatch>(std::move(watch));
    // Watched from now on; a change since the stamps were taken shows in
    // them, and then the stats decide at the next lookup, as without reports.
    const HeadWatch& files = kept ? *kept : *watched;
    std::shared_ptr<const ChangeTicket> changes;
    if (_checks == FileChecks::Reports && !files.empty()) {
        changes = _changeEvents.watch(files.paths());
        if (changes && !files.unchanged()) {
            changes.reset();
        }
    }
    std::lock_guard lock(_branchesLock);
    _branches.insert_or_assign(rootPath, CachedBranch{std::move(branch), now, std::move(watched),
                                                      std::move(kept), std::move(changes)});
}

void CacheStore::prune(const std::set<std::string>& liveDirectories,
                       const std::set<std::string>& liveRootPaths) {
    {
        std::lock_guard lock(_gitRootsLock);
        std::erase_if(_gitRoots,
                      [&](const auto& entry) { return liveDirectories.count(entry.first) == 0; });
    }
    std::size_t erased = 0;
    {
        std::lock_guard lock(_branchesLock);
        erased = std::erase_if(
            _branches, [&](const auto& entry) { return liveRootPaths.count(entry.first) == 0; });
    }
    if (erased > 0) {
        _changeEvents.forgetUnused();
    }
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
