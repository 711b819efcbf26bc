#include "scanning/NativeListing.h"

#include "scanning/ListeningSockets.h"
#include "scanning/Logger.h"

#include <unordered_set>

namespace berthline {

std::optional<long long> NativeListing::bootTime() const {
    const std::optional<long long> fresh = readBootTime();
    std::lock_guard lock(_bootTimeLock);
    if (fresh && (!_bootTime || *fresh > *_bootTime + 1 || *fresh < *_bootTime - 1)) {
        _bootTime = fresh;
    }
    return _bootTime;
}

NativeFacts NativeListing::read() const {
    NativeFacts facts;
    SocketTable table =
        _seams.readSocketTable ? _seams.readSocketTable() : readListeningSocketTable();
    facts.source = table.source;
    if (table.error) {
        facts.error = std::move(table.error);
        return facts;
    }

    // Only sockets on server ports need an owner; the rest are dropped here
    // as the listing's rules drop them.
    std::unordered_map<std::uint64_t, std::uint16_t> portByInode;
    std::unordered_set<std::uint64_t> inodes;
    for (const ListeningSocket& socket : table.sockets) {
        if (!isServerPort(socket.port)) {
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
    if (inodes.empty()) {
        return facts;
    }

    const std::vector<SocketHolder> holders = findSocketHolders(inodes);
    if (_seams.afterHolderWalk) {
        _seams.afterHolderWalk();
    }

    // In pid order, then descriptor order, as lsof lists them, so that the
    // first holder of a port is the same one the lsof listing keeps.
    const std::optional<long long> boot = holders.empty() ? std::nullopt : bootTime();
    std::unordered_map<std::int32_t, std::optional<ProcessFacts>> read;
    ListingCollector collector;
    for (const SocketHolder& holder : holders) {
        auto [it, added] = read.try_emplace(holder.pid);
        if (added) {
            it->second = readProcessFacts(holder.pid, boot);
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
