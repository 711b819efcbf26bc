#include "enrichment/WorkingDirectories.h"

#include "enrichment/FolderLookups.h"
#include "scanning/ListeningSockets.h"
#include "scanning/Logger.h"
#include "scanning/ProcessRunner.h"
#include "scanning/TextParsing.h"

#include <cerrno>
#include <climits>
#include <mutex>
#include <signal.h>
#include <unistd.h>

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

namespace {

// What the lsof run is held as among the look-ups that may not return.
const std::string kWorkingDirectoryLookup = "lsof -d cwd";

// The process groups of lsof runs that timed out; a group counts as long as
// any of its members is still there.
class StuckGroups {
public:
    bool any() {
        std::lock_guard lock(_lock);
        std::erase_if(_groups, [](pid_t group) { return !hasMembers(group); });
        return !_groups.empty();
    }

    std::size_t count() {
        any();
        std::lock_guard lock(_lock);
        return _groups.size();
    }

    void add(pid_t group) {
        if (group <= 1) {
            return;
        }
        std::lock_guard lock(_lock);
        _groups.push_back(group);
    }

private:
    static bool hasMembers(pid_t group) {
        // Signal 0 only asks whether the group has a member; it sends nothing.
        return group > 1 && (::kill(-group, 0) == 0 || errno == EPERM);
    }

    std::mutex _lock;
    std::vector<pid_t> _groups;
};

StuckGroups& stuckGroups() {
    // Never destroyed: the scan thread may still ask while the program exits.
    static StuckGroups* groups = new StuckGroups();
    return *groups;
}

} // namespace

DirectoryByPid readWorkingDirectoryLinks(const ProcessIdSet& pids, const std::string& procRoot) {
    DirectoryByPid directories;
    std::string target(PATH_MAX, '\0');
    for (const std::int32_t pid : pids) {
        if (pid <= 0) {
            continue;
        }
        const std::string link = procRoot + "/" + std::to_string(pid) + "/cwd";
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size() || target[0] != '/') {
            continue;
        }
        directories.emplace(pid, target.substr(0, static_cast<std::size_t>(length)));
    }
    return directories;
}

std::size_t stuckWorkingDirectoryLookups() {
    return stuckGroups().count();
}

DirectoryByPid lookupWorkingDirectories(const ProcessIdSet& pids, const std::string& lsof,
                                        double timeoutSeconds, std::stop_token stop,
                                        const std::string& procRoot) {
    const std::string pidList = joinProcessIds(pids);
    if (pidList.empty()) {
        return {};
    }
    // The run itself is waited for on a thread of its own: were lsof (not
    // only its helper) stuck in the kernel, reaping it would never return.
    FolderLookups& lookups = FolderLookups::shared();
    if (stuckGroups().any() || lookups.isHung(kWorkingDirectoryLookup)) {
        return readWorkingDirectoryLinks(pids, procRoot);
    }
    auto run = lookups.run<CommandResult>(
        {kWorkingDirectoryLookup}, timeoutSeconds + kFolderDeadlineSeconds,
        [lsof, pidList, timeoutSeconds, stop] {
            return runWithTimeout(lsof, workingDirectoryArguments(pidList), lsofEnvironment(),
                                  timeoutSeconds, stop);
        },
        stop);
    if (!run.value) {
        if (run.answer == FolderAnswer::Stopped) {
            return {};
        }
        Logger::scanner().debug("The working-directory lookup %s; the folders of this scan are "
                                "read from %s",
                                describe(run.answer), procRoot.c_str());
        return readWorkingDirectoryLinks(pids, procRoot);
    }
    CommandResult& result = *run.value;
    if (result.succeeded()) {
        return parseWorkingDirectories(result.output);
    }
    // Status 1 is how lsof says that some listed process has gone (it exited
    // between the listing and now); the lines it printed for the others are
    // complete and still good. Every other failure leaves nothing to trust.
    if (result.status == CommandResult::Status::Failed && result.exitCode == 1) {
        return parseWorkingDirectories(result.output);
    }
    if (result.status == CommandResult::Status::Failed && result.error &&
        *result.error == ScanError::lsofTimeout()) {
        Logger::scanner().debug("The working-directory lookup timed out; the folders of this "
                                "scan are read from %s",
                                procRoot.c_str());
        stuckGroups().add(result.pid);
        return readWorkingDirectoryLinks(pids, procRoot);
    }
    return {};
}

} // namespace berthline
