#include "enrichment/GitRoots.h"

#include "scanning/ProcessRunner.h"

#include <sys/stat.h>

namespace berthline {

namespace {

// stat follows symbolic links, so a link counts only when its target exists.
bool hasGitEntry(const std::string& directory) {
    const std::string candidate = directory + "/.git";
    struct stat info {};
    return ::stat(candidate.c_str(), &info) == 0;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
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
    return std::string(trimmed(result.output));
}

} // namespace berthline
