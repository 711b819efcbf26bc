#include "scanning/ToolPaths.h"

#include <unistd.h>

namespace berthline {

std::string ToolPaths::firstExisting(std::initializer_list<const char*> candidates) {
    for (const char* path : candidates) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return candidates.size() ? *candidates.begin() : "";
}

ToolPaths ToolPaths::resolve() {
    return ToolPaths{
        firstExisting({"/usr/sbin/lsof", "/usr/bin/lsof"}),
        firstExisting({"/bin/ps", "/usr/bin/ps"}),
        firstExisting({"/usr/bin/git", "/usr/local/bin/git"}),
    };
}

} // namespace berthline
