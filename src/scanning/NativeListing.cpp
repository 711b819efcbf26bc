#include "scanning/NativeListing.h"

#include "scanning/ListeningSockets.h"
#include "scanning/Logger.h"

#include <algorithm>
#include <cstring>

namespace berthline {

std::optional<long long> NativeListing::bootTime() const {
    const std::optional<long long> fresh = readBootTime();
    std::lock_guard lock(_bootTimeLock);
    if (fresh && (!_bootTime || *fresh > *_bootTime + 1 || *fresh < *_bootTime - 1)) {
        _bootTime = fresh;
    }
    return _bootTime;
}

namespace {
// How long kept holders may answer before the next full walk. A walk reads
// every descriptor of every process, which on a desktop with a browser open
// costs far more than all the scans in between; what it alone finds (a lower
// pid newly sharing a held socket, a name a process gave itself) is rare.
constexpr auto kFullWalkInterval = std::chrono::minutes(5);
// How long a kept holder's working directory is taken as read. Its checked
// descriptor already shows the process is the one found; where it works
// almost never moves while it runs.
constexpr auto kWorkingDirectoryRenewal = std::chrono::seconds(30);
} // namespace

NativeListing::SteadyTime NativeListing::now() const {
    return _seams.now ? _seams.now() : std::chrono::steady_clock::now();
}

void NativeListing::setKeepHolders(bool keep) {
    _keepHolders = keep;
}

NativeListing::Holders NativeListing::holdersOf(const std::unordered_set<std::uint64_t>& inodes,
                                                SteadyTime now) const {
    std::vector<SocketHolder> holders;
    bool known = false;
    {
        std::lock_guard lock(_holdersLock);
        if (_keepHolders && _lastFullWalk && now - *_lastFullWalk < kFullWalkInterval) {
            known = true;
            for (std::uint64_t inode : inodes) {
                auto it = _holdersByInode.find(inode);
                if (it == _holdersByInode.end()) {
                    known = false;
                    break;
                }
                holders.insert(holders.end(), it->second.begin(), it->second.end());
            }
        }
    }
    // One link per kept holder, read with no lock held.
    if (known && std::all_of(holders.begin(), holders.end(), [this](const SocketHolder& h) {
            const auto folders = foldersOf(h.pid);
            return folders ? stillHoldsSocketAt(folders->descriptors.get(), h)
                           : stillHoldsSocket(h);
        })) {
        std::sort(holders.begin(), holders.end(), [](const SocketHolder& a, const SocketHolder& b) {
            return a.pid != b.pid ? a.pid < b.pid : a.fd < b.fd;
        });
        return {std::move(holders), true, 0};
    }

    int failure = 0;
    holders = findSocketHolders(inodes, "/proc", &failure);
    if (failure != 0) {
        // Nothing is kept from a walk that missed a process: the next read
        // walks again.
        std::lock_guard lock(_holdersLock);
        _holdersByInode.clear();
        _lastFullWalk.reset();
        return {{}, false, failure};
    }
    // Sockets without a holder we may see are kept too (as no holder), so
    // that another user's server does not force a walk on every read.
    std::unordered_map<std::uint64_t, std::vector<SocketHolder>> byInode;
    for (std::uint64_t inode : inodes) {
        byInode[inode];
    }
    for (const SocketHolder& holder : holders) {
        byInode[holder.inode].push_back(holder);
    }
    std::lock_guard lock(_holdersLock);
    _holdersByInode = std::move(byInode);
    _lastFullWalk = now;
    return {std::move(holders), false, 0};
}

std::shared_ptr<const NativeListing::ProcessFolders>
NativeListing::foldersOf(std::int32_t pid) const {
    std::lock_guard lock(_statLock);
    const auto it = _folderByPid.find(pid);
    return it != _folderByPid.end() ? it->second : nullptr;
}

std::optional<ProcessFacts> NativeListing::factsOf(std::int32_t pid, bool kept, SteadyTime now,
                                                   std::optional<long long>& boot, bool& bootRead,
                                                   int& failure) const {
    if (kept) {
        std::optional<KeptFacts> known;
        std::shared_ptr<const ProcessFolders> folders;
        {
            std::lock_guard lock(_statLock);
            if (auto it = _statByPid.find(pid); it != _statByPid.end()) {
                known = it->second;
                if (auto f = _folderByPid.find(pid); f != _folderByPid.end()) {
                    folders = f->second;
                }
            }
        }
        if (known) {
            if (known->facts.workingDirectory &&
                now - known->directoryRead < kWorkingDirectoryRenewal) {
                return std::move(known->facts);
            }
            known->facts.workingDirectory = folders ? readWorkingDirectoryAt(folders->process.get())
                                                    : readWorkingDirectory(pid);
            known->directoryRead = now;
            std::lock_guard lock(_statLock);
            if (auto it = _statByPid.find(pid); it != _statByPid.end()) {
                it->second = *known;
            }
            return std::move(known->facts);
        }
    }
    if (!bootRead) {
        boot = bootTime();
        bootRead = true;
    }
    // Opened before the facts are read: should the pid be reused in
    // between, the folders belong to the newer process and fail the next
    // check, which starts a full walk. Past the limit none are opened, and
    // the holder's checks look its pid up by path.
    std::shared_ptr<ProcessFolders> folders;
    {
        std::lock_guard lock(_statLock);
        if (_folderByPid.size() < kKeptFolderLimit) {
            folders = std::make_shared<ProcessFolders>();
        }
    }
    if (folders) {
        folders->process = Fd(openProcessFolder(pid));
        folders->descriptors = Fd(openDescriptorFolder(folders->process.get()));
    }
    std::optional<ProcessFacts> facts = readProcessFacts(pid, boot, "/proc", &failure);
    if (facts) {
        std::lock_guard lock(_statLock);
        _statByPid.insert_or_assign(pid, KeptFacts{*facts, now});
        // A scan beside this one may have filled the places meanwhile.
        if (folders && folders->process.valid() && folders->descriptors.valid() &&
            _folderByPid.size() < kKeptFolderLimit) {
            _folderByPid.insert_or_assign(pid, std::move(folders));
        }
    }
    return facts;
}

NativeFacts NativeListing::read(PortScope scope) const {
    NativeFacts facts;
    SocketTable table;
    if (_seams.readSocketTable) {
        table = _seams.readSocketTable();
    } else {
        // Taken out for the read: a scan that overlaps this one (a cancelled
        // one still running) opens a socket of its own.
        KeptSockDiag socket;
        {
            std::lock_guard lock(_sockDiagLock);
            socket = std::move(_sockDiag);
        }
        table = readListeningSocketTable(socket);
        std::lock_guard lock(_sockDiagLock);
        if (!_sockDiag.socket.valid()) {
            _sockDiag = std::move(socket);
        }
    }
    facts.source = table.source;
    if (table.error) {
        facts.error = std::move(table.error);
        return facts;
    }

    // Only sockets in scope need an owner; the rest are dropped here as the
    // listing's rules drop them.
    std::unordered_map<std::uint64_t, std::uint16_t> portByInode;
    std::unordered_set<std::uint64_t> inodes;
    for (const ListeningSocket& socket : table.sockets) {
        if (scope == PortScope::ServerPorts && !isServerPort(socket.port)) {
            Logger::scanner().debug("Skipping out-of-range port %hu", socket.port);
            continue;
        }
        // Inode 0 is a socket no descriptor holds any more.
        if (socket.inode != 0) {
            portByInode.emplace(socket.inode, socket.port);
            inodes.insert(socket.inode);
        }
    }
    if (_seams.afterSocketTable) {
        _seams.afterSocketTable();
    }
    facts.sockets = std::move(table.sockets);
    if (inodes.empty()) {
        return facts;
    }

    const SteadyTime time = now();
    const auto [holders, kept, walkFailure] = holdersOf(inodes, time);
    if (_seams.afterHolderWalk) {
        _seams.afterHolderWalk();
    }
    if (walkFailure != 0) {
        facts.holderError =
            std::string("a process could not be read: ") + std::strerror(walkFailure);
        return facts;
    }
    if (!kept) {
        // A full walk starts the kept command names and start times afresh.
        std::lock_guard lock(_statLock);
        _statByPid.clear();
        _folderByPid.clear();
    }

    // In pid order, then descriptor order, as lsof lists them, so that the
    // first holder of a port is the same one the lsof listing keeps.
    std::optional<long long> boot;
    bool bootRead = false;
    std::unordered_map<std::int32_t, std::optional<ProcessFacts>> read;
    ListingCollector collector(scope);
    for (const SocketHolder& holder : holders) {
        auto [it, added] = read.try_emplace(holder.pid);
        if (added) {
            int failure = 0;
            it->second = factsOf(holder.pid, kept, time, boot, bootRead, failure);
            if (failure != 0) {
                // Its facts start afresh at the next read.
                std::lock_guard lock(_holdersLock);
                _lastFullWalk.reset();
                facts.holderError = "the process " + std::to_string(holder.pid) + " holding port " +
                                    std::to_string(portByInode.at(holder.inode)) +
                                    " could not be read: " + std::strerror(failure);
                return facts;
            }
        }
        if (!it->second) {
            continue; // exited since the walk
        }
        collector.add(portByInode.at(holder.inode), holder.pid, it->second->comm);
    }
    facts.ports = collector.finish();
    for (const ParsedPort& port : facts.ports) {
        if (facts.processes.count(port.pid) == 0) {
            facts.processes.emplace(port.pid, std::move(*read.at(port.pid)));
        }
    }
    return facts;
}

} // namespace berthline
