#pragma once

#include "enrichment/HeadWatch.h"

#include <optional>
#include <string>
#include <string_view>

namespace berthline {

// What the repository's own files say about its checked-out branch.
struct BranchReading {
    // git's answer to `rev-parse --abbrev-ref HEAD`, as git would give it: the
    // branch name, "HEAD" when detached, the empty text for a branch with no
    // commit yet (where git fails). Nothing when the files are unusual and
    // only git can say.
    std::optional<std::string> branch;
    // The files whose change may change the answer, stamped before reading:
    // HEAD, the `.git` file of a worktree or submodule, and for a branch with
    // no commit yet its ref file and packed-refs.
    HeadWatch watch;
    // With a branch: every path the answer was taken from, stamped before it
    // was consulted (the folders, HEAD, config, packed-refs, the branch's ref
    // and every name that would make it ambiguous, missing ones too). While
    // all of them hold, reading again gives the same answer. Empty when a
    // path could not be stamped for what it holds (a symbolic link to a ref,
    // say): then only reading again can tell.
    HeadWatch sources;
};

// Reads the branch of the repository whose top directory is `rootPath` (the
// folder that holds `.git`) from HEAD, without running git. Reads only small
// regular files and stats a few paths; cannot fail: whatever it does not
// follow (a symbolic ref outside refs/heads, another ref storage, a name that
// is also a tag, a repository owned by another user, ...) yields no branch.
BranchReading readBranchFromFiles(const std::string& rootPath);

// True when `name` is a branch name that git accepts as it is (refs/heads/
// followed by it passes git's rules for ref names).
bool isPlainBranchName(std::string_view name);

} // namespace berthline
