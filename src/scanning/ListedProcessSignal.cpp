#include "scanning/ListedProcessSignal.h"

#include "scanning/PosixHandles.h"
#include "scanning/ProcFiles.h"
#include "scanning/ProcessFacts.h"
#include "scanning/SocketTable.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_set>

namespace berthline {

namespace {

// Whole-second start times (ps) against the kernel's ticks, and a boot time
// that the kernel rounds differently from read to read.
constexpr auto kStartTimeTolerance = std::chrono::seconds(2);

enum class Check { Same, Different, Unknown };

Check checkStartTime(const ActivePort& entry) {
    if (!entry.startTime) {
        return Check::Unknown;
    }
    const std::string statPath = "/proc/" + std::to_string(entry.pid) + "/stat";
    const auto text = readFileAt(AT_FDCWD, statPath.c_str());
    const auto stat = text ? parseProcStat(*text) : std::nullopt;
    const auto bootTime = readBootTime();
    if (!stat || !bootTime) {
        return Check::Unknown;
    }
    const auto started = startTimeFromTicks(*bootTime, stat->startTicks, ::sysconf(_SC_CLK_TCK));
    if (!started) {
        return Check::Unknown;
    }
    const auto difference =
        *started > *entry.startTime ? *started - *entry.startTime : *entry.startTime - *started;
    return difference <= kStartTimeTolerance ? Check::Same : Check::Different;
}

Check checkListening(const ActivePort& entry) {
    const SocketTable table = readListeningSocketTable();
    if (table.error) {
        return Check::Unknown;
    }
    std::unordered_set<std::uint64_t> inodes;
    for (const auto& socket : table.sockets) {
        if (socket.port == entry.port) {
            inodes.insert(socket.inode);
        }
    }
    if (inodes.empty()) {
        return Check::Different; // nothing listens on the port any more
    }
    const auto holds = holdsAnySocket(entry.pid, inodes);
    if (!holds) {
        return Check::Unknown;
    }
    return *holds ? Check::Same : Check::Different;
}

ListedSignalResult fromErrno(int error) {
    return error == ESRCH ? ListedSignalResult::Gone : ListedSignalResult::Failed;
}

} // namespace

const char* describe(ListedSignalResult result) {
    switch (result) {
    case ListedSignalResult::Sent:
        return "signalled";
    case ListedSignalResult::Gone:
        return "the process has exited";
    case ListedSignalResult::NotListed:
        return "the process is no longer the one listed on that port";
    case ListedSignalResult::Refused:
        return "not a single process on a port";
    case ListedSignalResult::Failed:
        return "the system refused the signal";
    }
    return "unknown";
}

ListedSignalResult signalListedProcess(const ActivePort& entry, int signal) {
    // kill(2) reads 0 as our own process group and -1 as every process we may
    // signal; a listing only ever reports single, positive ids.
    if (entry.pid <= 0 || entry.port == 0) {
        return ListedSignalResult::Refused;
    }
    // Held from before the check to the signal: if the checked process ends
    // and its id is taken again meanwhile, the signal fails instead of
    // reaching the newcomer.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, entry.pid, 0)));
    if (!pidfd.valid() && errno != ENOSYS) {
        return fromErrno(errno);
    }

    const Check started = checkStartTime(entry);
    const Check listening = checkListening(entry);
    if (started == Check::Different || listening == Check::Different ||
        (started == Check::Unknown && listening == Check::Unknown)) {
        // A process that vanished between the two reads is gone, not someone else.
        if (pidfd.valid() && ::syscall(SYS_pidfd_send_signal, pidfd.get(), 0, nullptr, 0) != 0 &&
            errno == ESRCH) {
            return ListedSignalResult::Gone;
        }
        return ListedSignalResult::NotListed;
    }

    if (pidfd.valid()) {
        if (::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) == 0) {
            return ListedSignalResult::Sent;
        }
        if (errno != ENOSYS) {
            return fromErrno(errno);
        }
    }
    // Kernels before 5.3 have no pidfd: the check and the signal are then a
    // few microseconds apart, which is still far tighter than a stale row.
    return ::kill(entry.pid, signal) == 0 ? ListedSignalResult::Sent : fromErrno(errno);
}

} // namespace berthline
