#include "enrichment/GitRoots.h"

#include <algorithm>
#include <sys/stat.h>

namespace berthline {

namespace {

// stat follows symbolic links, so a link counts only when its target exists.
bool hasGitEntry(const std::string& directory) {
    const std::string candidate = directory + "/.git";
    struct stat info {};
    return ::stat(candidate.c_str(), &info) == 0;
}

} // namespace

GitRoot findGitRoot(std::string_view directory) {
    if (directory.empty() || directory.front() != '/') {
        return std::nullopt;
    }
    std::string current(directory);
    for (;;) {
        while (current.size() > 1 && current.back() == '/') {
            current.pop_back();
        }
        if (current == "/") {
            return std::nullopt;
        }
        if (hasGitEntry(current)) {
            return current;
        }
        // The parent: drop the last component; below "/" that leaves "/".
        current.erase(std::max<size_t>(current.rfind('/'), 1));
    }
}

} // namespace berthline
