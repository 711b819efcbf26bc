#pragma once

#include "enrichment/ProcessIdSet.h"

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace berthline {

// The working directory of each process, as the lookup hands it to the entry
// assembly.
using DirectoryByPid = std::unordered_map<std::int32_t, std::string>;

// Time limit of the working-directory lookup, in seconds.
inline constexpr double kWorkingDirectoryTimeoutSeconds = 10.0;

// lsof's arguments for the working directories of the listed processes:
// "-a" "-p" <list> "-d" "cwd" "-Fn".
std::vector<std::string> workingDirectoryArguments(const std::string& pidList);

// Reads lsof's field output ("p<pid>" lines, each followed by "n<path>"
// lines) into a map from process id to directory, with lsof's escapes turned
// back into the path's bytes. Never fails: lines that do
// not fit are ignored one by one.
DirectoryByPid parseWorkingDirectories(std::string_view output);

// True for a name lsof prints when it could not read the link itself, such as
// "/proc/1/cwd (readlink: Permission denied)": the link's path and a reason.
bool isUnreadableLinkName(std::string_view name);

// The working directory of every process in `pids`, with one lsof run. Never
// fails: a run that fails or is stopped yields an empty map, except that
// lsof's exit status 1 (one of the processes has gone meanwhile) still leaves
// the lines it printed for the others, and those are used.
//
// lsof stats each folder, and a folder on a file system that stopped
// answering holds it (or the helper it forks) in the kernel for good, past
// SIGKILL. So a run that times out is remembered by its process group, the
// directories of that scan come from the /proc links instead, and while any
// member of the group is still there no other lsof run starts: the links
// stand in for it, so one stuck folder never piles up stuck processes.
DirectoryByPid lookupWorkingDirectories(const ProcessIdSet& pids, const std::string& lsof,
                                        double timeoutSeconds = kWorkingDirectoryTimeoutSeconds,
                                        std::stop_token stop = {},
                                        const std::string& procRoot = "/proc");

// The working directory of every process in `pids` from its "cwd" link under
// `procRoot`: the kernel's own name for the folder, read without touching the
// folder's file system. A link that cannot be read (the process has gone, or
// is not ours to look at) or names no absolute path leaves its process out.
DirectoryByPid readWorkingDirectoryLinks(const ProcessIdSet& pids,
                                         const std::string& procRoot = "/proc");

// Process groups of lsof runs cut short that still have a member.
std::size_t stuckWorkingDirectoryLookups();

} // namespace berthline
