#include "enrichment/GitRoots.h"

#include "scanning/ProcessRunner.h"
#include "scanning/TextParsing.h"

#include "scanning/PosixHandles.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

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

std::vector<std::string> gitEntryCandidates(std::string_view directory) {
    std::vector<std::string> candidates;
    if (directory.empty() || directory.front() != '/') {
        return candidates;
    }
    std::string current(directory);
    for (;;) {
        while (current.size() > 1 && current.back() == '/') {
            current.pop_back();
        }
        if (current == "/") {
            return candidates;
        }
        candidates.push_back(current + "/.git");
        current.erase(std::max<size_t>(current.rfind('/'), 1));
    }
}

const std::string& statTool() {
    static const std::string tool = [] {
        for (const char* path : {"/usr/bin/stat", "/bin/stat"}) {
            if (::access(path, X_OK) == 0) {
                return std::string(path);
            }
        }
        return std::string();
    }();
    return tool;
}

std::vector<std::string> gitRootStatArguments(std::string_view directory) {
    // -L follows links as stat(2) does; each entry that exists is printed
    // with a NUL after it (a folder's name may hold a newline).
    std::vector<std::string> args = {"-L", "--printf=%n\\0", "--"};
    const std::vector<std::string> candidates = gitEntryCandidates(directory);
    args.insert(args.end(), candidates.begin(), candidates.end());
    return args;
}

std::string gitRootStatCommand(std::string_view directory, const std::string& tool) {
    std::string command = tool;
    for (const std::string& arg : gitRootStatArguments(directory)) {
        command += '\0';
        command += arg;
    }
    command += '\0';
    return command;
}

std::set<std::string> runningCommandsOf(const std::string& tool, const std::string& procRoot) {
    std::set<std::string> commands;
    if (tool.empty()) {
        return commands;
    }
    const std::string prefix = tool + '\0';
    const uid_t self = ::geteuid();
    DIR* folder = ::opendir(procRoot.c_str());
    if (!folder) {
        return commands;
    }
    while (const dirent* entry = ::readdir(folder)) {
        if (!parseInt32(entry->d_name)) {
            continue;
        }
        const std::string base = procRoot + "/" + entry->d_name;
        struct stat info {};
        if (::stat(base.c_str(), &info) != 0 || info.st_uid != self) {
            continue;
        }
        const Fd fd(::open((base + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid()) {
            continue;
        }
        // A git-root walk's command line is a few hundred bytes; a longer
        // one is cut, and then matches no walk.
        std::string command(64 * 1024, '\0');
        std::size_t length = 0;
        while (length < command.size()) {
            const ssize_t n = ::read(fd.get(), command.data() + length, command.size() - length);
            if (n <= 0) {
                break;
            }
            length += static_cast<std::size_t>(n);
        }
        command.resize(length);
        if (command.compare(0, prefix.size(), prefix) == 0) {
            commands.insert(std::move(command));
        }
    }
    ::closedir(folder);
    return commands;
}

std::optional<GitRoot> findGitRootInChild(std::string_view directory, const std::string& tool,
                                          double timeoutSeconds, std::stop_token stop) {
    const std::vector<std::string> candidates = gitEntryCandidates(directory);
    if (candidates.empty()) {
        return GitRoot{};
    }
    if (tool.empty()) {
        return GitRoot{findGitRoot(directory)};
    }
    CommandResult result =
        runWithTimeout(tool, gitRootStatArguments(directory), std::nullopt, timeoutSeconds, stop);
    // Status 1: some entries are missing, which is the usual answer.
    const bool answered = result.succeeded() ||
                          (result.status == CommandResult::Status::Failed && result.exitCode == 1);
    if (!answered) {
        return std::nullopt;
    }
    // The output was made UTF-8; the candidates are compared the same way.
    std::set<std::string_view> found;
    std::string_view rest = result.output;
    while (!rest.empty()) {
        const size_t end = rest.find('\0');
        found.insert(rest.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    for (const std::string& candidate : candidates) {
        if (found.count(decodeUtf8Lossy(candidate)) != 0) {
            return GitRoot{candidate.substr(0, candidate.size() - 5)}; // without "/.git"
        }
    }
    return GitRoot{};
}

} // namespace berthline
