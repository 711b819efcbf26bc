#pragma once

#include "enrichment/CacheStore.h"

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

} // namespace berthline
