#pragma once

#include "enrichment/CacheStore.h"

#include <string_view>

namespace berthline {

// The nearest directory at or above `directory` that holds a ".git" entry
// (a directory, or the file git writes for worktrees and submodules), or none.
// "/" itself is never tested. Touches only the file system; cannot fail: an
// entry that cannot be examined counts as missing. Paths that are not
// absolute have no root.
GitRoot findGitRoot(std::string_view directory);

} // namespace berthline
