/*
 * Finds a repository's checked-out branch, preferring its files over a git process. resolveBranch
 * calls readBranchFromFiles first and starts git through lookupBranch only when that reading
 * yields no branch.
 */
#include "enrichment/BranchLookup.h"

#include "enrichment/BranchFiles.h"
#include "scanning/ProcessRunner.h"

#include <string_view>

namespace berthline {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(blanks);
    // For "main\n", first is 0 and last is 3, so four characters remain. The view points into the
    // caller's text.
    return text.substr(first, last - first + 1);
}

} // namespace

std::vector<std::string> branchArguments(const std::string& rootPath) {
    return {"-C", rootPath, "rev-parse", "--abbrev-ref", "HEAD"};
}

std::string lookupBranch(const std::string& rootPath, const std::string& git, double timeoutSeconds,
                         std::stop_token stop) {
    CommandResult result = runWithTimeout(git, branchArguments(rootPath), std::nullopt,
                                          timeoutSeconds, std::move(stop));
    if (!result.succeeded()) {
        return {};
    }
    // Copied into a string because the view would dangle once result is destroyed.
    return std::string(trimmed(result.output));
}

ResolvedBranch resolveBranch(const std::string& rootPath, const std::string& git,
                             double timeoutSeconds, std::stop_token stop) {
    BranchReading reading = readBranchFromFiles(rootPath);
    ResolvedBranch resolved;
    // Kept even when git answers: these stamps predate its run, so a later change to a watched
    // file still shows.
    resolved.watch = std::move(reading.watch);
    resolved.sources = std::move(reading.sources);
    // Tests for presence, not content: an empty name, meaning no commit yet, is an answer and
    // starts no git.
    if (reading.branch) {
        resolved.branch = std::move(*reading.branch);
    } else {
        resolved.branch = lookupBranch(rootPath, git, timeoutSeconds, std::move(stop));
        resolved.askedGit = true;
    }
    return resolved;
}

} // namespace berthline
