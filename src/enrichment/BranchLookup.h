#pragma once

#include "enrichment/HeadWatch.h"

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

// A branch with what it was read from.
struct ResolvedBranch {
    std::string branch;
    // The files to stat before trusting the answer again.
    HeadWatch watch;
    // Read from files: everything the answer was taken from (see
    // BranchReading::sources). Empty when git answered.
    HeadWatch sources;
    // The files were unusual and git gave the answer.
    bool askedGit = false;
};

// git's answer for the repository at `rootPath`, read from its files where
// they are the usual ones (no process started), else from one git run.
ResolvedBranch resolveBranch(const std::string& rootPath, const std::string& git,
                             double timeoutSeconds = kBranchTimeoutSeconds,
                             std::stop_token stop = {});

} // namespace berthline
