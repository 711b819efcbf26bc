#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace berthline {

// Time limit of one git run, in seconds.
inline constexpr double kBranchTimeoutSeconds = 5.0;

// git's arguments for the branch of the repository at `rootPath`.
std::vector<std::string> branchArguments(const std::string& rootPath);

// The checked-out branch of the repository at `rootPath` ("HEAD" when
// detached), trimmed; the empty text when git fails, times out or is stopped.
std::string lookupBranch(const std::string& rootPath, const std::string& git,
                         double timeoutSeconds = kBranchTimeoutSeconds, std::stop_token stop = {});

} // namespace berthline
