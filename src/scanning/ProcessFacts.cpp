/*
 * Finds which processes hold given sockets, and reads a process's name, working directory and
 * start time from /proc. Sockets are matched by inode: each descriptor link is read and its
 * "socket:[...]" target parsed. A full walk gives a sorted list of holders, and the cheaper checks
 * then read just one link of a known holder, by path or through an open folder. Errors that mean a
 * process is gone or belongs to another user are kept apart from the others, which reach the
 * caller as an errno.
 */
#include "scanning/ProcessFacts.h"

#include "scanning/PosixHandles.h"
#include "scanning/ProcFiles.h"
#include "scanning/TextParsing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace berthline {

namespace {

// A process id as /proc names its folders: digits only, above 0.
std::optional<std::int32_t> parsePidName(std::string_view name) {
    // The first digit rules out ".", "self" and names with a leading zero before the number is
    // parsed.
    if (name.empty() || name.front() < '1' || name.front() > '9') {
        return std::nullopt;
    }
    return parseInt32(name);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The directory `path` below `parentFd`, open for reading entries.
DirHandle openDirAt(int parentFd, const char* path) {
    // When the open fails the Fd is empty, so no close runs before the caller reads errno.
    Fd fd(::openat(parentFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        return nullptr;
    }
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) {
        return nullptr;
    }
    // Without this both the Fd and the DIR would close the same number, and the second close could
    // hit a descriptor another thread had just opened.
    fd.release(); // the DIR owns it now
    return DirHandle(dir);
}

} // namespace

std::optional<std::uint64_t> parseSocketLink(std::string_view target) {
    constexpr std::string_view prefix = "socket:[";
    // At least one character must stand between the brackets. "socket:[12345]" has 14 characters;
    // less the 8 of the prefix and the closing bracket, 5 digits are left.
    if (target.size() <= prefix.size() + 1 || target.substr(0, prefix.size()) != prefix ||
        target.back() != ']') {
        return std::nullopt;
    }
    return parseUInt64(target.substr(prefix.size(), target.size() - prefix.size() - 1));
}

std::optional<ProcStat> parseProcStat(std::string_view text) {
    // The name may itself hold spaces and parentheses, so it runs from the first '(' to the last
    // ')'. For "7 (a) b) S 1" the name is "a) b", and the fields after it start at "S".
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    // Fields 3 and on follow the name; the start time is field 22.
    constexpr std::size_t kStartTimeIndex = 22 - 3;
    std::string_view rest = text.substr(close + 1);
    std::size_t index = 0;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\n')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < rest.size() && rest[i] != ' ' && rest[i] != '\n') {
            ++i;
        }
        // Only blanks were left, so the line has too few fields and there is no start time.
        if (i == start) {
            break;
        }
        if (index == kStartTimeIndex) {
            const auto ticks = parseUInt64(rest.substr(start, i - start));
            if (!ticks) {
                return std::nullopt;
            }
            return ProcStat{std::string(text.substr(open + 1, close - open - 1)), *ticks};
        }
        ++index;
    }
    return std::nullopt;
}

std::optional<long long> parseBootTime(std::string_view text) {
    for (std::string_view line : splitNonEmpty(text, '\n')) {
        constexpr std::string_view key = "btime ";
        // The key ends in a space, so a longer word that starts with "btime" does not match. The
        // first matching line decides: if its value is bad, the result is absent and no later line
        // is tried.
        if (line.substr(0, key.size()) != key) {
            continue;
        }
        std::string_view value = line.substr(key.size());
        while (!value.empty() && value.front() == ' ') {
            value.remove_prefix(1);
        }
        while (!value.empty() && value.back() == ' ') {
            value.remove_suffix(1);
        }
        const auto seconds = parseUInt64(value);
        // Past 2^40 seconds lies far beyond what a TimePoint holds.
        if (!seconds || *seconds > (1ull << 40)) {
            return std::nullopt;
        }
        return static_cast<long long>(*seconds);
    }
    return std::nullopt;
}

// Start ticks count from boot. With a boot time of 1000, 250 ticks and 100 ticks per second, the
// start is 2 whole seconds and 50 ticks, or 500,000,000 ns, after boot: 1002.5 s.
std::optional<TimePoint> startTimeFromTicks(long long bootTime, std::uint64_t startTicks,
                                            long ticksPerSecond) {
    if (ticksPerSecond <= 0 || bootTime < 0 || bootTime > (1ll << 40)) {
        return std::nullopt;
    }
    const auto perSecond = static_cast<std::uint64_t>(ticksPerSecond);
    const std::uint64_t wholeSeconds = startTicks / perSecond;
    // Keeps the sum well inside what a TimePoint holds (about 292 years).
    if (wholeSeconds > (1ull << 32)) {
        return std::nullopt;
    }
    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    // Only the remainder is scaled to nanoseconds. Multiplying all the ticks by 10^9 would
    // overflow 64 bits above about 18 billion ticks.
    const auto fraction = nanoseconds((startTicks % perSecond) * 1'000'000'000ull / perSecond);
    const auto sinceEpoch = seconds(bootTime + static_cast<long long>(wholeSeconds)) + fraction;
    return TimePoint(std::chrono::duration_cast<SystemClock::duration>(sinceEpoch));
}

namespace {

// The socket inode that the descriptor link `name` under `folder` points
// at; nothing for any other target, or when it cannot be read.
std::optional<std::uint64_t> socketInodeAt(int folder, const char* name) {
    // "socket:[<inode>]" fits in 32 bytes; anything longer is no socket.
    char target[32];
    // readlinkat adds no terminating zero and cuts a long target without an error, so a full
    // buffer may hold a cut target and is turned away.
    const ssize_t n = ::readlinkat(folder, name, target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) {
        return std::nullopt;
    }
    return parseSocketLink(std::string_view(target, static_cast<std::size_t>(n)));
}

// Appends the descriptors of `pid` that point at one of `inodes`; false when
// its descriptor folder cannot be opened (another user's process, one that
// has just exited, or descriptors run out: then `failure` gets the errno).
bool appendSocketHolders(int procFd, std::int32_t pid,
                         const std::unordered_set<std::uint64_t>& inodes,
                         std::vector<SocketHolder>& holders, int* failure) {
    char fdPath[32];
    std::snprintf(fdPath, sizeof fdPath, "%d/fd", pid);
    DirHandle fds = openDirAt(procFd, fdPath);
    if (!fds) {
        // Saved at once, before another call can change errno.
        const int error = errno;
        // Only the first such error is kept, so later processes do not overwrite it.
        if (failure && *failure == 0 && !isGoneOrForbidden(error)) {
            *failure = error;
        }
        return false;
    }
    const int fdsFd = ::dirfd(fds.get());
    while (const dirent* entry = ::readdir(fds.get())) {
        // Skips "." and "..", leaving the entries named by descriptor number.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        const auto inode = socketInodeAt(fdsFd, entry->d_name);
        // A process with the same socket open under two descriptors gets two entries, one for
        // each.
        if (!inode || inodes.count(*inode) == 0) {
            continue;
        }
        const auto fd = parseInt32(entry->d_name);
        if (fd) {
            holders.push_back(SocketHolder{pid, *fd, *inode});
        }
    }
    return true;
}

} // namespace

// ENOENT and ESRCH mean the process is gone, EACCES and EPERM that it may not be read. Others,
// such as EMFILE or ENOMEM, come from a shortage on the reader's side and say nothing about the
// process.
bool isGoneOrForbidden(int error) {
    return error == ENOENT || error == ESRCH || error == EACCES || error == EPERM;
}

std::vector<SocketHolder> findSocketHolders(const std::unordered_set<std::uint64_t>& inodes,
                                            const std::string& procRoot, int* failure) {
    if (failure) {
        *failure = 0;
    }
    std::vector<SocketHolder> holders;
    // With nothing to look for, the costly walk is skipped.
    if (inodes.empty()) {
        return holders;
    }
    DirHandle proc = openDirAt(AT_FDCWD, procRoot.c_str());
    if (!proc) {
        const int error = errno;
        // A missing root gives no holders and no failure. A refusal counts as a failure here,
        // unlike for a single process, because it hides every process at once.
        if (failure && error != ENOENT) {
            *failure = error;
        }
        return holders;
    }
    const int procFd = ::dirfd(proc.get());
    while (const dirent* process = ::readdir(proc.get())) {
        const auto pid = parsePidName(process->d_name);
        if (pid) {
            // The result is ignored so that one unreadable process does not end the walk. Holders
            // may therefore be returned along with a failure, and callers need to check both.
            appendSocketHolders(procFd, *pid, inodes, holders, failure);
        }
    }
    // Directory order is not fixed, so sorting by pid and then descriptor makes the result
    // repeatable: (20,3), (7,9), (7,4) becomes (7,4), (7,9), (20,3).
    std::sort(holders.begin(), holders.end(), [](const SocketHolder& a, const SocketHolder& b) {
        return a.pid != b.pid ? a.pid < b.pid : a.fd < b.fd;
    });
    return holders;
}

// Has three outcomes: true or false when the descriptor folder could be opened, and absent when it
// could not, as for a process that has exited. Callers should not take absent for false.
std::optional<bool> holdsAnySocket(std::int32_t pid,
                                   const std::unordered_set<std::uint64_t>& inodes,
                                   const std::string& procRoot) {
    if (pid <= 0) {
        return false;
    }
    Fd proc(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc.valid()) {
        return std::nullopt;
    }
    std::vector<SocketHolder> holders;
    if (!appendSocketHolders(proc.get(), pid, inodes, holders, nullptr)) {
        return std::nullopt;
    }
    return !holders.empty();
}

bool stillHoldsSocket(const SocketHolder& holder, const std::string& procRoot) {
    if (holder.pid <= 0 || holder.fd < 0) {
        return false;
    }
    const std::string link =
        procRoot + "/" + std::to_string(holder.pid) + "/fd/" + std::to_string(holder.fd);
    // An absent inode never equals a present one, so a closed descriptor or an exited process
    // gives false. So does a descriptor number reused for another socket, as the inode differs.
    return socketInodeAt(AT_FDCWD, link.c_str()) == holder.inode;
}

bool stillHoldsSocketAt(int descriptorFolder, const SocketHolder& holder) {
    if (descriptorFolder < 0 || holder.fd < 0) {
        return false;
    }
    // Room for the ten digits of the largest int and the terminating zero.
    char name[16];
    std::snprintf(name, sizeof name, "%d", holder.fd);
    return socketInodeAt(descriptorFolder, name) == holder.inode;
}

std::optional<std::string> readWorkingDirectoryAt(int processFolder) {
    if (processFolder < 0) {
        return std::nullopt;
    }
    return readLinkAt(processFolder, "cwd");
}

// The caller owns the returned descriptor. O_PATH makes it a base for lookups such as those of
// stillHoldsSocketAt, but its entries cannot be listed through it. When the argument is negative
// no system call is made, so errno then says nothing about the -1.
int openDescriptorFolder(int processFolder) {
    if (processFolder < 0) {
        return -1;
    }
    return ::openat(processFolder, "fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The caller owns this descriptor too. It stays tied to the process it was opened for: once that
// one exits, lookups through it fail even if the pid is reused.
int openProcessFolder(std::int32_t pid, const std::string& procRoot) {
    if (pid <= 0) {
        return -1;
    }
    return ::open((procRoot + "/" + std::to_string(pid)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

std::optional<long long> readBootTime(const std::string& procRoot) {
    const auto text = readFileAt(AT_FDCWD, (procRoot + "/stat").c_str());
    return text ? parseBootTime(*text) : std::nullopt;
}

std::optional<std::string> readWorkingDirectory(std::int32_t pid, const std::string& procRoot) {
    if (pid <= 0) {
        return std::nullopt;
    }
    return readLinkAt(AT_FDCWD, (procRoot + "/" + std::to_string(pid) + "/cwd").c_str());
}

// The stat file decides whether there is a result at all. A failed open gives absent, with the
// errno in failure unless the process is gone or forbidden; a missing working directory or boot
// time still leaves the other facts.
std::optional<ProcessFacts> readProcessFacts(std::int32_t pid, std::optional<long long> bootTime,
                                             const std::string& procRoot, int* failure) {
    if (failure) {
        *failure = 0;
    }
    if (pid <= 0) {
        return std::nullopt;
    }
    const std::string base = procRoot + "/" + std::to_string(pid);
    std::optional<std::string> statText;
    {
        Fd file(::openat(AT_FDCWD, (base + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.valid()) {
            const int error = errno;
            if (failure && !isGoneOrForbidden(error)) {
                *failure = error;
            }
            return std::nullopt;
        }
        // A stat line is far below a page; the bound only keeps a strange
        // file from growing the buffer.
        statText = readAtMost(file.get(), 1 << 16);
    }
    const auto stat = statText ? parseProcStat(*statText) : std::nullopt;
    if (!stat) {
        return std::nullopt;
    }
    ProcessFacts facts;
    // The kernel keeps the name as raw bytes; the scan carries it as text,
    // as it does the listing's names.
    facts.comm = decodeUtf8Lossy(stat->comm);
    facts.workingDirectory = readWorkingDirectory(pid, procRoot);
    // Ticks since boot cannot be placed on the clock without the boot time, so the start time is
    // then left unset.
    if (bootTime) {
        facts.startTime = startTimeFromTicks(*bootTime, stat->startTicks, ::sysconf(_SC_CLK_TCK));
    }
    return facts;
}

} // namespace berthline
