#pragma once

#include "enrichment/ChangeEvents.h"
#include "enrichment/HeadWatch.h"
#include "scanning/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace berthline {

// A project root found for a working directory, or none when the directory
// lies in no repository (a negative answer is worth keeping too).
using GitRoot = std::optional<std::string>;

// What a process's command line says: the line itself, for display, and the
// framework found from it (both possibly empty).
struct ProcessCommand {
    std::string commandLine;
    std::string framework;

    bool operator==(const ProcessCommand&) const = default;
};

// Project roots by working directory and git branches by project root, kept
// across scans: roots until their directory drops out of a scan, branches
// for as long as the caller deems fresh and the files they were read from
// stay as they were. Thread-safe. The two maps have their
// own locks; no lock is ever held across file-system or git work, nor are
// both held at once.
class CacheStore {
public:
    // How the files behind a branch are checked between reads.
    enum class FileChecks {
        Reports,  // the kernel's change reports where it gives them, else stats
        StatsOnly // a stat of each file (HEAD at each lookup, the rest when old)
    };

    // The process-wide cache on the wall clock, created on first use.
    static CacheStore& shared();

    explicit CacheStore(const Clock& clock = Clock::system(),
                        FileChecks checks = FileChecks::Reports);
    CacheStore(const CacheStore&) = delete;
    CacheStore& operator=(const CacheStore&) = delete;

    // Absent: the directory has not been walked since it was last pruned.
    // Present: the root found for it, which may be none.
    std::optional<GitRoot> cachedGitRoot(const std::string& directory) const;
    void storeGitRoot(const std::string& directory, GitRoot root);

    // The branch stored for `rootPath` if it was stored less than `maxAgeSeconds`
    // ago (an answer exactly that old is stale; one from the future, after the
    // clock was set back, is fresh) and its watched files are unchanged. An
    // older answer stored with its sources is kept when every source is still
    // as it was stamped: it counts as stored now. A stale answer stays until
    // replaced. The files are watched through the kernel's change reports
    // where it gives them (ChangeEvents), so a lookup reads the reports
    // instead of looking at each file; elsewhere each file is stat'ed,
    // without the lock.
    // `unchanged`, when given, stands for the stats (HeadWatch::unchanged):
    // the caller may run them under a deadline.
    using FileCheck = std::function<bool(std::shared_ptr<const HeadWatch>)>;
    std::optional<std::string> cachedBranch(const std::string& rootPath, double maxAgeSeconds,
                                            const FileCheck& unchanged = {}) const;
    // Stores the answer (possibly empty) for `rootPath`, stamped now, with the
    // files whose change makes it stale (HEAD, say) and, where the answer was
    // read from files, all of the files it was read from. Those are watched
    // from now on, and stat'ed once more, so that a change made since they
    // were stamped is not missed.
    void storeBranch(const std::string& rootPath, std::string branch, HeadWatch watch = {},
                     HeadWatch sources = {});

    // Keeps only the roots of `liveDirectories` and the branches of
    // `liveRootPaths`; everything else goes.
    void prune(const std::set<std::string>& liveDirectories,
               const std::set<std::string>& liveRootPaths);

    // The command found for `pid` when it had this start time (absent
    // matches absent): a pid taken by a new process is a new key, so its
    // command line and project files are read once for each process.
    std::optional<ProcessCommand> cachedCommand(std::int32_t pid,
                                                std::optional<TimePoint> startTime) const;
    void storeCommand(std::int32_t pid, std::optional<TimePoint> startTime, ProcessCommand command);
    // Keeps only the commands of `livePids`.
    void pruneCommands(const std::set<std::int32_t>& livePids);

private:
    struct CachedBranch {
        std::string branch;
        TimePoint resolved;
        // Shared, so a lookup takes it without copying its paths.
        std::shared_ptr<const HeadWatch> watch;
        std::shared_ptr<const HeadWatch> sources; // null when there are none
        // The reports on the sources (or, without them, on the watched
        // files); null where the files are stat'ed instead.
        std::shared_ptr<const ChangeTicket> changes;
    };

    const Clock& _clock;
    const FileChecks _checks;

    mutable std::mutex _gitRootsLock;
    std::unordered_map<std::string, GitRoot> _gitRoots;

    mutable ChangeEvents _changeEvents;
    mutable std::mutex _branchesLock;
    // Mutable: a lookup that finds the sources unchanged renews the answer.
    mutable std::unordered_map<std::string, CachedBranch> _branches;

    struct CachedCommand {
        std::optional<TimePoint> startTime;
        ProcessCommand command;
    };
    mutable std::mutex _commandsLock;
    std::unordered_map<std::int32_t, CachedCommand> _commands;
};

} // namespace berthline
