#pragma once

#include "enrichment/CacheStore.h"

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace berthline {

// Time limit of one git run, in seconds.
inline constexpr double kBranchTimeoutSeconds = 5.0;

// The nearest directory at or above `directory` that holds a ".git" entry
// (a directory, or the file git writes for worktrees and submodules), or none.
// "/" itself is never tested. Touches only the file system; cannot fail: an
// entry that cannot be examined counts as missing. Paths that are not
// absolute have no root.
GitRoot findGitRoot(std::string_view directory);

// git's arguments for the branch of the repository at `rootPath`.
std::vector<std::string> branchArguments(const std::string& rootPath);

// The checked-out branch of the repository at `rootPath` ("HEAD" when
// detached), trimmed; the empty text when git fails, times out or is stopped.
std::string lookupBranch(const std::string& rootPath, const std::string& git,
                         double timeoutSeconds = kBranchTimeoutSeconds, std::stop_token stop = {});

} // namespace berthline
