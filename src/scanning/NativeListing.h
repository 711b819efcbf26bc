#pragma once

#include "scanning/ListeningSockets.h"
#include "scanning/ParsedPort.h"
#include "scanning/PosixHandles.h"
#include "scanning/ProcessFacts.h"
#include "scanning/SocketTable.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace berthline {

// The raw facts of one scan as the kernel gives them, in the shape the lsof
// tools give them: one record per port under the same listing rules, and the
// command name, working directory and start time of each of their processes.
struct NativeFacts {
    std::vector<ParsedPort> ports;
    std::unordered_map<std::int32_t, ProcessFacts> processes; // the ports' processes
    SocketTableSource source = SocketTableSource::Netlink;
    std::optional<std::string> error; // neither socket table could be read
    // A process on the machine, or a holder found, could not be read for
    // another reason than its being gone or another user's (descriptors or
    // memory ran out): the ports are left empty rather than short.
    std::optional<std::string> holderError;
    // Every listening socket the table held, for the container step (which
    // would otherwise read the table again).
    std::vector<ListeningSocket> sockets;
};

// Reads the listening sockets, finds their holders under /proc, and reads
// what the scan needs of each holder, without starting a process or thread.
// A process that exits on the way is left out; one whose descriptors may not
// be read never shows up as a holder. Thread-safe.
//
// Finding holders means reading every descriptor link of every process, which
// grows with all the files and connections open on the machine. So the
// holders found are kept by socket inode, and a later read that sees only
// known sockets checks each kept holder's one descriptor link instead. Any
// change (a socket not seen before, a holder that closed its descriptor or
// exited) and every 5 minutes, the full walk runs again; between walks a
// process that newly shares an already held socket is not noticed, which
// changes nothing listed unless its pid is lower than the holder's.
//
// A kept holder is the same process as when it was found (it still has that
// descriptor open on that socket), so its start time cannot have changed; its
// command name and start time are kept with it, and its working directory
// too, read again once it is 30 s old. A server that changes folders while it
// runs is rare; one that does shows under its new project within 30 s, as a
// branch's slower files do. A name the process gives itself later (prctl, or
// an exec that inherits the socket) shows at the next full walk. The /proc/<pid>
// folder and its "fd" folder of the first kKeptFolderLimit holders read stay
// open until then, so those reads skip the lookups of the pid and cannot reach
// another process that reuses it; the holders past them are looked up by path
// on each check (a reused pid holds no descriptor on the socket), so a read
// keeps at most twice that many descriptors open however many servers run.
//
// No holder is dropped because it could not be read: when a process cannot
// be looked at for another reason than its being gone or another user's (the
// descriptors or the memory ran out), the read gives `holderError` and no
// ports.
class NativeListing {
public:
    // How many holders keep their two folders open between full walks: more
    // than the servers of any one developer's machine, and its 128
    // descriptors an eighth of the usual soft limit of 1,024.
    static constexpr std::size_t kKeptFolderLimit = 64;

    // Points in a read where tests may change the machine: after the socket
    // table, and after the walk that found the holders.
    struct Seams {
        std::function<SocketTable()> readSocketTable;
        std::function<void()> afterSocketTable;
        std::function<void()> afterHolderWalk;
        // The clock of the walk interval and of the working folders' age.
        std::function<std::chrono::steady_clock::time_point()> now;
    };

    NativeListing() = default;
    explicit NativeListing(Seams seams)
        : _seams(std::move(seams)) {}

    NativeFacts read(PortScope scope = PortScope::ServerPorts) const;

    // /proc/stat's boot time, whole seconds: a second's wobble between reads
    // (the kernel derives it from the wall clock each time) is ignored, so the
    // start times of a process stay put from scan to scan; a real step of the
    // clock is followed, so the time a server has run stays right.
    std::optional<long long> bootTime() const;

    // Off: every read walks /proc in full (what a fresh scanner does once).
    void setKeepHolders(bool keep);

private:
    struct Holders {
        std::vector<SocketHolder> holders;
        bool kept = false; // all of them kept from an earlier walk and confirmed now
        int failure = 0;   // errno of a process the walk could not read
    };
    using SteadyTime = std::chrono::steady_clock::time_point;
    // A kept holder's /proc/<pid> and /proc/<pid>/fd, open.
    struct ProcessFolders {
        Fd process;
        Fd descriptors;
    };
    // A kept holder's facts, with the time its working directory was read.
    struct KeptFacts {
        ProcessFacts facts;
        SteadyTime directoryRead;
    };

    SteadyTime now() const;
    Holders holdersOf(const std::unordered_set<std::uint64_t>& inodes, SteadyTime now) const;
    // The facts of one holder: the kept ones when `kept` (the working
    // directory read again when old), all read afresh otherwise (the boot
    // time read once per scan, when first needed). `failure` gets the errno
    // when the holder is there but could not be read.
    std::optional<ProcessFacts> factsOf(std::int32_t pid, bool kept, SteadyTime now,
                                        std::optional<long long>& boot, bool& bootRead,
                                        int& failure) const;

    Seams _seams;
    // The sock_diag socket of the last clean read, for the next one (each
    // socket made and closed costs more than both of its dumps).
    mutable std::mutex _sockDiagLock;
    mutable KeptSockDiag _sockDiag;
    mutable std::mutex _holdersLock;
    mutable std::unordered_map<std::uint64_t, std::vector<SocketHolder>> _holdersByInode;
    mutable std::optional<SteadyTime> _lastFullWalk;
    bool _keepHolders = true; // set before use
    std::shared_ptr<const ProcessFolders> foldersOf(std::int32_t pid) const;

    mutable std::mutex _statLock;
    mutable std::unordered_map<std::int32_t, KeptFacts> _statByPid;
    // The folders of up to kKeptFolderLimit kept holders, for their checks
    // between walks.
    mutable std::unordered_map<std::int32_t, std::shared_ptr<const ProcessFolders>> _folderByPid;
    mutable std::mutex _bootTimeLock;
    mutable std::optional<long long> _bootTime;
};

} // namespace berthline
