#pragma once

#include "enrichment/BranchLookup.h"
#include "scanning/ToolPaths.h"
#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <filesystem>
#include <string>
#include <vector>

namespace berthline::test {

// The installed git, for making real repositories in a test's folder.
struct RealGit {
    std::string path = ToolPaths::resolve().git;

    // Runs git with `args` (an author set for commits); true when it exits 0.
    bool operator()(std::vector<std::string> args) const {
        args.insert(args.begin(),
                    {path, "-c", "user.name=Test", "-c", "user.email=test@example.invalid", "-c",
                     "advice.detachedHead=false"});
        return runQuietly(args);
    }

    // A repository `name` in `dir` on `branch`, with one commit unless told
    // otherwise.
    std::filesystem::path makeRepository(const TempDir& dir, const std::string& name,
                                         const std::string& branch, bool commit = true) const {
        const std::filesystem::path repo = dir.makeDir(name);
        bool made = (*this)({"init", "-q", "-b", branch, repo.string()});
        if (made && commit) {
            made = (*this)({"-C", repo.string(), "commit", "-q", "--allow-empty", "-m", "one"});
        }
        return made ? repo : std::filesystem::path();
    }

    // git's own answer to `rev-parse --abbrev-ref HEAD` (empty when it fails).
    std::string answer(const std::filesystem::path& repo) const {
        return lookupBranch(repo.string(), path);
    }
};

} // namespace berthline::test
