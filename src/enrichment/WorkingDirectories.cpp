#include "enrichment/WorkingDirectories.h"

#include "scanning/ListeningSockets.h"
#include "scanning/ProcessRunner.h"
#include "scanning/TextParsing.h"

namespace berthline {

std::vector<std::string> workingDirectoryArguments(const std::string& pidList) {
    return {"-a", "-p", pidList, "-d", "cwd", "-Fn"};
}

bool isUnreadableLinkName(std::string_view name) {
    // lsof appends " (readlink: <reason>)" to the link path. The reason is a
    // system error text: no slashes and no parentheses, which keeps a folder
    // that merely has parentheses in its name, like "app (copy)", a directory.
    constexpr std::string_view marker = " (readlink: ";
    if (name.empty() || name.back() != ')') {
        return false;
    }
    const size_t at = name.rfind(marker);
    if (at == std::string_view::npos) {
        return false;
    }
    std::string_view reason = name.substr(at + marker.size());
    reason.remove_suffix(1);
    return reason.find_first_of("/()") == std::string_view::npos;
}

DirectoryByPid parseWorkingDirectories(std::string_view output) {
    DirectoryByPid directories;
    std::optional<std::int32_t> current;
    for (std::string_view line : splitNonEmpty(output, '\n')) {
        if (line.front() == 'p') {
            if (auto pid = parseInt32(line.substr(1))) {
                current = pid;
            }
        } else if (line.size() >= 2 && line[0] == 'n' && line[1] == '/') {
            // Back to the folder's real bytes, which may not be UTF-8:
            // they are what finds its repository.
            std::string path = decodeLsofEscapes(line.substr(1));
            if (current && !isUnreadableLinkName(path)) {
                directories[*current] = std::move(path);
            }
        }
    }
    return directories;
}

DirectoryByPid lookupWorkingDirectories(const ProcessIdSet& pids, const std::string& lsof,
                                        double timeoutSeconds, std::stop_token stop) {
    const std::string pidList = joinProcessIds(pids);
    if (pidList.empty()) {
        return {};
    }
    CommandResult result = runWithTimeout(lsof, workingDirectoryArguments(pidList),
                                          lsofEnvironment(), timeoutSeconds, std::move(stop));
    if (result.succeeded()) {
        return parseWorkingDirectories(result.output);
    }
    // Status 1 is how lsof says that some listed process has gone (it exited
    // between the listing and now); the lines it printed for the others are
    // complete and still good. Every other failure leaves nothing to trust.
    if (result.status == CommandResult::Status::Failed && result.exitCode == 1) {
        return parseWorkingDirectories(result.output);
    }
    return {};
}

} // namespace berthline
