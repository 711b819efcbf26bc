#pragma once

#include "enrichment/CacheStore.h"

#include <cstdint>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace berthline {

// The nearest directory at or above `directory` that holds a ".git" entry
// (a directory, or the file git writes for worktrees and submodules), or none.
// "/" itself is never tested. Touches only the file system; cannot fail: an
// entry that cannot be examined counts as missing. Paths that are not
// absolute have no root.
GitRoot findGitRoot(std::string_view directory);

// The entries findGitRoot tests, nearest first: "<folder>/.git" for
// `directory` and each folder above it, "/" excluded. None for a path that is
// not absolute.
std::vector<std::string> gitEntryCandidates(std::string_view directory);

// Whether `path` may lie on a file system that can stop answering: anything
// but the local kinds whose every change this kernel makes (ext2/3/4, xfs,
// btrfs, tmpfs, f2fs, overlayfs, zfs, bcachefs). Judged from the mount table
// in `mountInfo` alone, by the longest mount point above the path, since
// looking at the path itself is what could hang. A table that cannot be read
// or names no mount for the path says it may.
// The process's own table is read again once a few seconds old.
inline constexpr const char* kOwnMountInfo = "/proc/self/mountinfo";
bool mayStopAnswering(std::string_view path, const std::string& mountInfo = kOwnMountInfo);

// Where coreutils' stat lives ("" when it is nowhere to be found).
const std::string& statTool();

// The arguments of the stat run that findGitRootInChild makes for
// `directory` (after the tool itself).
std::vector<std::string> gitRootStatArguments(std::string_view directory);

// The command line (arguments joined by NUL, as /proc shows it) of the stat
// run that findGitRootInChild makes for `directory` with `tool`.
std::string gitRootStatCommand(std::string_view directory, const std::string& tool);

// The command lines of this user's processes that run `tool`, read from
// `procRoot` (which never blocks): a stat run among them that is still there
// is an earlier look-up, maybe by another run of this program, that its
// folder has not answered.
std::set<std::string> runningCommandsOf(const std::string& tool,
                                        const std::string& procRoot = "/proc");

// The same processes with their pids (as named under `procRoot`).
std::map<std::int32_t, std::string> runningProcessesOf(const std::string& tool,
                                                       const std::string& procRoot = "/proc");

// findGitRoot's answer, with the stats made by a `stat` child (`tool`)
// instead of this process. A folder on a file system that stopped answering
// then holds that child in the kernel rather than a thread of ours, and a
// process with a thread stuck in the kernel cannot end (its parent cannot
// reap it, so even a shell waiting for the command line would hang). Without
// a usable `tool` the stats are made here. The run ends after
// `timeoutSeconds` or on `stop` (the child is then killed; one stuck in the
// kernel is still waited for, so run this on a thread of its own). Nothing
// when stat gave no usable answer.
std::optional<GitRoot> findGitRootInChild(std::string_view directory, const std::string& tool,
                                          double timeoutSeconds, std::stop_token stop = {});

// True when `paths` answer a `stat` child (`tool`) within `timeoutSeconds`
// (missing ones count: the folder answered that they are missing). Run before
// this process reads files in a folder itself, so that a folder that stopped
// answering since it was last looked at holds that child in the kernel, not
// the reading thread. True without a usable `tool` (nothing to ask it with).
bool pathsAnswerInChild(const std::vector<std::string>& paths, const std::string& tool,
                        double timeoutSeconds, std::stop_token stop = {});

} // namespace berthline
