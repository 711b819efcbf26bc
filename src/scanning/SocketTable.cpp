#include "scanning/SocketTable.h"

#include "scanning/SockDiag.h"

#include "scanning/PosixHandles.h"
#include "scanning/ProcFiles.h"
#include "scanning/TextParsing.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/socket.h>

namespace berthline {

namespace {

// Both families on one open socket: in one dump, unless the kernel has
// refused that request before; then one dump per family. The error of the
// IPv4 dump, if it failed. `clean` is false when a dump failed and the
// socket may hold a reply.
std::optional<std::string> dumpBothFamilies(KeptSockDiag& kept,
                                            std::vector<ListeningSocket>& sockets, bool& clean) {
    clean = false;
    if (!kept.perFamilyOnly) {
        bool refused = false;
        auto error = dumpListening(kept.socket, AF_UNSPEC, sockets, &refused);
        if (!error) {
            clean = true;
            return std::nullopt;
        }
        if (!refused) {
            return error;
        }
        // The kernel has no such request (or refused this one): its error
        // ended the reply, so the same socket asks per family from now on.
        kept.perFamilyOnly = true;
    }
    if (auto error = dumpListening(kept.socket, AF_INET, sockets)) {
        return error;
    }
    // IPv6 may be missing from the kernel (EINVAL or ENOENT for the family):
    // the IPv4 half stands, and tcp6 fills in what it can.
    std::vector<ListeningSocket> v6;
    clean = true;
    if (dumpListening(kept.socket, AF_INET6, v6)) {
        clean = false;
        v6.clear();
        if (auto text = readFileAt(AT_FDCWD, "/proc/net/tcp6")) {
            v6 = parseProcNetTcp(*text);
        }
    }
    sockets.insert(sockets.end(), v6.begin(), v6.end());
    return std::nullopt;
}

} // namespace

SocketTable readListeningSocketTable() {
    KeptSockDiag kept;
    return readListeningSocketTable(kept);
}

SocketTable readListeningSocketTable(KeptSockDiag& kept) {
    SocketTable table;
    std::optional<std::string> error;
    // A kept socket first; should it fail (a reply left unread, a socket the
    // kernel has shut), one fresh socket before giving up on netlink.
    for (int attempt = kept.socket.valid() ? 0 : 1; attempt < 2; ++attempt) {
        if (attempt == 1) {
            kept.socket = openSockDiag();
            if (!kept.socket.valid()) {
                error = errnoText("netlink socket", errno);
                break;
            }
        }
        table.sockets.clear();
        bool clean = false;
        error = dumpBothFamilies(kept, table.sockets, clean);
        if (!error) {
            if (!clean) {
                kept.socket.reset();
            }
            return table;
        }
        // What is left in its queue would be read as the next reply.
        kept.socket.reset();
    }
    SocketTable fallback = readProcNetTcpTable();
    if (fallback.error) {
        fallback.error = *error + "; " + *fallback.error;
    }
    return fallback;
}

} // namespace berthline
