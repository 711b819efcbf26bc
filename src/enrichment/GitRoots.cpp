/*
 * Finds the nearest folder at or above a path that has a .git entry, either with stat calls in
 * this process or by handing all candidates to one stat child, and judges from the mount table
 * which paths could hang. gitEntryCandidates supplies the list from which gitRootStatArguments
 * builds the child's arguments, and gitRootStatCommand joins those same arguments so that they can
 * be compared with what runningProcessesOf reads from the proc folder. The shared state is the
 * cached mount table with its read time, guarded by gMountsLock, and the tool path that statTool
 * looks up once.
 */
#include "enrichment/GitRoots.h"

#include "scanning/ProcessRunner.h"
#include "scanning/TextParsing.h"

#include "scanning/PosixHandles.h"
#include "scanning/ProcFiles.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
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

// Walks upwards: "/srv/app/" is trimmed to "/srv/app", tested, cut to "/srv", tested, then cut to
// "/", which ends the loop. gitEntryCandidates takes the same steps, so a change to one walk must
// be made in the other, or the child would test different folders.
GitRoot findGitRoot(std::string_view directory) {
    if (directory.empty() || directory.front() != '/') {
        return std::nullopt;
    }
    std::string current(directory);
    for (;;) {
        // Runs on every round, not just the first: cutting "/srv//app" at its last slash leaves
        // "/srv/", which must become "/srv" before it is tested.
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
        // For "/srv" the last slash is at 0; the lower limit of 1 keeps that slash, so the loop
        // meets "/" and ends instead of going on with an empty string.
        current.erase(std::max<size_t>(current.rfind('/'), 1));
    }
}

namespace {

// A mount point as mountinfo writes it: blanks, tabs, newlines and
// backslashes as three-digit octal escapes.
std::string unescapeMountPoint(std::string_view field) {
    const auto octal = [&](size_t k) {
        return k < field.size() && field[k] >= '0' && field[k] <= '7';
    };
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. octal checks the bounds itself, so a
        // backslash with fewer than three digits after it is copied as it stands.
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// Exact names only: a kind not listed here, such as nfs4, counts as not local, so an unfamiliar
// file system is treated as one that may hang.
bool isLocalKind(std::string_view type) {
    for (std::string_view local :
         {"ext2", "ext3", "ext4", "xfs", "btrfs", "tmpfs", "f2fs", "overlay", "zfs", "bcachefs"}) {
        if (type == local) {
            return true;
        }
    }
    return false;
}

// Compares whole path components: "/srv" covers "/srv" and "/srv/app" but not "/srvdata", because
// the character after the prefix must be a slash. "/" needs its own case, since its slash is
// already part of the prefix.
bool lies(std::string_view path, std::string_view mountPoint) {
    if (mountPoint == "/") {
        return true;
    }
    return path.size() >= mountPoint.size() &&
           path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

} // namespace

namespace {

struct Mount {
    std::string point;
    bool local = false;
};

std::optional<std::vector<Mount>> readMounts(const std::string& mountInfo) {
    const Fd fd(::open(mountInfo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const std::optional<std::string> table =
        fd.valid() ? readAtMost(fd.get(), 4 * 1024 * 1024) : std::nullopt;
    if (!table) {
        return std::nullopt;
    }
    std::vector<Mount> mounts;
    std::string_view rest = *table;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // id parent major:minor root mount-point options [optional...] - type source super
        std::vector<std::string_view> fields;
        size_t at = 0;
        while (at < line.size()) {
            const size_t blank = line.find(' ', at);
            fields.push_back(
                line.substr(at, blank == std::string_view::npos ? line.npos : blank - at));
            if (blank == std::string_view::npos) {
                break;
            }
            at = blank + 1;
        }
        // The number of optional fields varies, so the type is found from the "-" and not by a
        // fixed index. In "36 35 8:1 / /srv rw shared:1 - ext4 /dev/sda1 rw" the dash is field 7,
        // the mount point field 4 and the type field 8. A dash before field 6, or with nothing
        // after it, marks a line that cannot be used.
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        if (dash == fields.end() || dash + 1 == fields.end() || dash - fields.begin() < 6) {
            continue;
        }
        mounts.push_back(Mount{unescapeMountPoint(fields[4]), isLocalKind(*(dash + 1))});
    }
    return mounts;
}

// The deepest mount above the path decides: with "/" on ext4 and "/mnt/share" on nfs4,
// "/mnt/share/x" matches both, but length 10 beats length 1, so the answer is true.
bool mayStopAnsweringIn(std::string_view path, const std::vector<Mount>& mounts) {
    size_t longest = 0;
    bool matched = false;
    bool local = false;
    for (const Mount& mount : mounts) {
        // The last of equal mount points is the one on top.
        if (lies(path, mount.point) && (!matched || mount.point.size() >= longest)) {
            matched = true;
            longest = mount.point.size();
            local = mount.local;
        }
    }
    return !matched || !local;
}

// This process's mount table, read again once a few seconds old: a scan
// asks it for each folder it looks at.
constexpr auto kMountTableMaxAge = std::chrono::seconds(5);
std::mutex gMountsLock;
std::optional<std::vector<Mount>> _mounts;
std::chrono::steady_clock::time_point _mountsRead;

} // namespace

bool mayStopAnswering(std::string_view path, const std::string& mountInfo) {
    if (path.empty() || path.front() != '/') {
        return true;
    }
    // Another table is read afresh on each call and stays out of the cache, which holds this
    // process's own table alone.
    if (mountInfo != kOwnMountInfo) {
        const std::optional<std::vector<Mount>> mounts = readMounts(mountInfo);
        return !mounts || mayStopAnsweringIn(path, *mounts);
    }
    // Held through the read and the search: threads that find the table stale wait for one read
    // instead of each making their own, and none sees _mounts replaced while it walks it.
    std::lock_guard lock(gMountsLock);
    const auto now = std::chrono::steady_clock::now();
    // A failed read leaves _mounts without a value, so the next call tries again whatever the age.
    if (!_mounts || now - _mountsRead > kMountTableMaxAge) {
        _mounts = readMounts(mountInfo);
        _mountsRead = now;
    }
    return !_mounts || mayStopAnsweringIn(path, *_mounts);
}

// The search runs once, on the first call, and its result, even an empty one, holds for the life
// of the process. The reference therefore stays valid for callers.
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

// The backslash and zero reach stat as two characters for it to expand, since an argument cannot
// contain a real NUL.
std::vector<std::string> gitRootStatArguments(std::string_view directory) {
    // -L follows links as stat(2) does; each entry that exists is printed
    // with a NUL after it (a folder's name may hold a newline).
    std::vector<std::string> args = {"-L", "--printf=%n\\0", "--"};
    const std::vector<std::string> candidates = gitEntryCandidates(directory);
    args.insert(args.end(), candidates.begin(), candidates.end());
    return args;
}

// Each argument, the last one included, is followed by a NUL, as in a cmdline file. The result can
// thus be looked up by plain equality among the strings of runningCommandsOf.
std::string gitRootStatCommand(std::string_view directory, const std::string& tool) {
    std::string command = tool;
    for (const std::string& arg : gitRootStatArguments(directory)) {
        command += '\0';
        command += arg;
    }
    command += '\0';
    return command;
}

// Several processes with the same command line become one item; runningProcessesOf keeps them
// apart by pid.
std::set<std::string> runningCommandsOf(const std::string& tool, const std::string& procRoot) {
    std::set<std::string> commands;
    for (auto& [pid, command] : runningProcessesOf(tool, procRoot)) {
        commands.insert(std::move(command));
    }
    return commands;
}

std::map<std::int32_t, std::string> runningProcessesOf(const std::string& tool,
                                                       const std::string& procRoot) {
    std::map<std::int32_t, std::string> commands;
    if (tool.empty()) {
        return commands;
    }
    // The NUL makes the whole first argument match: "/usr/bin/stat" does not take in
    // "/usr/bin/stat2".
    const std::string prefix = tool + '\0';
    const uid_t self = ::geteuid();
    DIR* folder = ::opendir(procRoot.c_str());
    if (!folder) {
        return commands;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::optional<std::int32_t> pid = parseInt32(entry->d_name);
        if (!pid) {
            continue;
        }
        const std::string base = procRoot + "/" + entry->d_name;
        // A process may end between the listing and this look; it is then skipped like one of
        // another user, and the scan goes on.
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
            commands.emplace(*pid, std::move(command));
        }
    }
    ::closedir(folder);
    return commands;
}

// The two levels of optional differ in meaning: an empty GitRoot inside says that no folder has an
// entry, while std::nullopt says that the question was not answered, for instance after a timeout.
// Callers must not take the second for "no root".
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
    // Goes by the order of the candidates, not of the output, so the nearest folder wins. The path
    // returned is cut from the candidate itself and keeps its original bytes: "/srv/app/.git" has
    // 13 characters, and the first 8 are "/srv/app".
    for (const std::string& candidate : candidates) {
        if (found.count(decodeUtf8Lossy(candidate)) != 0) {
            return GitRoot{candidate.substr(0, candidate.size() - 5)}; // without "/.git"
        }
    }
    return GitRoot{};
}

bool pathsAnswerInChild(const std::vector<std::string>& paths, const std::string& tool,
                        double timeoutSeconds, std::stop_token stop) {
    if (tool.empty() || paths.empty()) {
        return true;
    }
    // The empty format prints nothing, as only the exit status counts here. "--" keeps a path that
    // begins with a dash from being read as an option.
    std::vector<std::string> args = {"-L", "--printf=", "--"};
    args.insert(args.end(), paths.begin(), paths.end());
    const CommandResult result = runWithTimeout(tool, args, std::nullopt, timeoutSeconds, stop);
    // Status 1: some are missing, which is an answer too.
    return result.succeeded() ||
           (result.status == CommandResult::Status::Failed && result.exitCode == 1);
}

} // namespace berthline
