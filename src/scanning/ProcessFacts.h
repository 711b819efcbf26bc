#pragma once

#include "base/Clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace berthline {

// A process that holds a descriptor on one of the sockets asked about.
struct SocketHolder {
    std::int32_t pid = 0;
    int fd = 0;
    std::uint64_t inode = 0;

    bool operator==(const SocketHolder&) const = default;
};

// What /proc/<pid>/stat says about a process: its command name (as the
// kernel keeps it, up to 15 bytes, any characters but NUL) and when it
// started, in clock ticks after boot.
struct ProcStat {
    std::string comm;
    std::uint64_t startTicks = 0;

    bool operator==(const ProcStat&) const = default;
};

// What a scan needs of one process.
struct ProcessFacts {
    std::string comm;
    std::optional<std::string> workingDirectory; // absent when the link cannot be read
    std::optional<TimePoint> startTime;          // absent without a boot time
};

// The inode of a descriptor link's target "socket:[<inode>]"; nothing for
// any other target (pipes, files, anonymous inodes).
std::optional<std::uint64_t> parseSocketLink(std::string_view target);

// Reads "<pid> (<comm>) <state> <ppid> ..." where field 22 is the start
// time. The command name runs from the first "(" to the last ")", so names
// holding blanks or parentheses come out whole.
std::optional<ProcStat> parseProcStat(std::string_view text);

// The "btime <seconds>" line of /proc/stat: the boot time in seconds since
// the epoch.
std::optional<long long> parseBootTime(std::string_view text);

// The absolute start time of a process that started `startTicks` after a
// boot at `bootTime` (seconds since the epoch).
std::optional<TimePoint> startTimeFromTicks(long long bootTime, std::uint64_t startTicks,
                                            long ticksPerSecond);

// Whether a failed look at /proc/<pid> (its errno) only means the process is
// gone or is another user's; any other failure (descriptors or memory run
// out) leaves the process unread, which a scan must not take for gone.
bool isGoneOrForbidden(int error);

// Walks /proc/<pid>/fd of every process and returns the descriptors that
// point at one of `inodes`, ordered by pid, then descriptor. Processes whose
// descriptors may not be read, or that exit during the walk, are left out.
// `failure`, when given, gets the errno of the first process (or of /proc
// itself) that could not be read for any other reason, 0 when there was none.
std::vector<SocketHolder> findSocketHolders(const std::unordered_set<std::uint64_t>& inodes,
                                            const std::string& procRoot = "/proc",
                                            int* failure = nullptr);

// Whether `pid` has a descriptor open on one of `inodes`; nothing when its
// descriptors cannot be read (another user's process, or one that is gone).
std::optional<bool> holdsAnySocket(std::int32_t pid,
                                   const std::unordered_set<std::uint64_t>& inodes,
                                   const std::string& procRoot = "/proc");

// True while `holder.pid` still has `holder.fd` open on `holder.inode`.
bool stillHoldsSocket(const SocketHolder& holder, const std::string& procRoot = "/proc");

// The same through an open /proc/<pid>/fd folder (see openDescriptorFolder),
// which spares the lookups of the pid and of its "fd" and stays with that one
// process: once it has exited, a new process given the same pid is not seen
// through it.
bool stillHoldsSocketAt(int descriptorFolder, const SocketHolder& holder);
std::optional<std::string> readWorkingDirectoryAt(int processFolder);
// /proc/<pid> opened as a path only (no read access is asked); -1 when gone.
int openProcessFolder(std::int32_t pid, const std::string& procRoot = "/proc");
// Its "fd" folder, opened the same way through it; -1 when it cannot be.
int openDescriptorFolder(int processFolder);

// The boot time from /proc/stat.
std::optional<long long> readBootTime(const std::string& procRoot = "/proc");

// Where `pid` works now; nothing when the link cannot be read.
std::optional<std::string> readWorkingDirectory(std::int32_t pid,
                                                const std::string& procRoot = "/proc");

// Command name, working directory and start time of `pid`; nothing when the
// process is gone (or its stat cannot be read). `bootTime` absent leaves the
// start time absent. `failure`, when given, gets the errno of a stat that
// could not be read for another reason than the process being gone (see
// isGoneOrForbidden), 0 otherwise.
std::optional<ProcessFacts> readProcessFacts(std::int32_t pid, std::optional<long long> bootTime,
                                             const std::string& procRoot = "/proc",
                                             int* failure = nullptr);

} // namespace berthline
