#pragma once

#include "enrichment/ProcessIdSet.h"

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
// fails: a run that fails, times out or is stopped yields an empty map, except
// that lsof's exit status 1 (one of the processes has gone meanwhile) still
// leaves the lines it printed for the others, and those are used.
DirectoryByPid lookupWorkingDirectories(const ProcessIdSet& pids, const std::string& lsof,
                                        double timeoutSeconds = kWorkingDirectoryTimeoutSeconds,
                                        std::stop_token stop = {});

} // namespace berthline
