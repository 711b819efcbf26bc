/*
 * Picks a path for each external tool by testing candidate locations in order, and words the
 * message for a missing lsof. Resolution yields a path even when no candidate is usable, so
 * whether a tool is present has to be asked separately through anyExecutable.
 */
#include "scanning/ToolPaths.h"

#include <unistd.h>

namespace berthline {

ToolSearch ToolSearch::system() {
    return ToolSearch{
        {"/usr/sbin/lsof", "/usr/bin/lsof"},
        {"/bin/ps", "/usr/bin/ps"},
        {"/usr/bin/git", "/usr/local/bin/git"},
    };
}

std::string ToolPaths::firstExisting(std::initializer_list<const char*> candidates) {
    return firstExisting(std::vector<std::string>(candidates.begin(), candidates.end()));
}

std::string ToolPaths::firstExisting(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        // Execute permission is tested, not mere presence, so a candidate that cannot be run is
        // passed over for the next one.
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    // An empty candidate list gives an empty path.
    return candidates.empty() ? std::string() : candidates.front();
}

ToolPaths ToolPaths::resolve() {
    return resolve(ToolSearch::system());
}

ToolPaths ToolPaths::resolve(const ToolSearch& search) {
    return ToolPaths{firstExisting(search.lsof), firstExisting(search.ps),
                     firstExisting(search.git)};
}

bool anyExecutable(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        if (::access(path.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

std::string lsofMissingMessage(const std::vector<std::string>& candidates) {
    std::string places;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) {
            // The last place is joined with " or " and earlier ones with commas, as in "a, b or
            // c".
            places += i + 1 == candidates.size() ? " or " : ", ";
        }
        places += candidates[i];
    }
    return "lsof is not installed (looked for " + places +
           "). Install the lsof package, for example with \"sudo apt install lsof\"; "
           "scanning resumes by itself.";
}

} // namespace berthline
