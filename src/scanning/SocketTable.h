#pragma once

#include "scanning/PosixHandles.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace berthline {

// The kernel's number for the LISTEN state, in sock_diag and in /proc/net/tcp.
inline constexpr unsigned kTcpListen = 10;

// One TCP socket in the LISTEN state, as the kernel's socket table gives it:
// its local port and the inode that its owners' descriptors point at.
struct ListeningSocket {
    std::uint16_t port = 0;
    std::uint64_t inode = 0;

    bool operator==(const ListeningSocket&) const = default;
};

// Where the kernel's table was read from.
enum class SocketTableSource {
    Netlink,  // sock_diag, listening sockets only
    ProcFiles // /proc/net/tcp and /proc/net/tcp6, every TCP socket
};

// The listening TCP sockets of this network namespace (IPv4 and IPv6), or why
// neither the netlink interface nor the /proc files could be read.
struct SocketTable {
    std::vector<ListeningSocket> sockets;
    SocketTableSource source = SocketTableSource::Netlink;
    std::optional<std::string> error;
};

// What one buffer of sock_diag replies held.
enum class SockDiagStatus {
    More,  // every message read; the dump goes on in the next buffer
    Done,  // NLMSG_DONE seen: the dump is complete
    Error, // NLMSG_ERROR, or a message that breaks the framing
};

struct SockDiagParse {
    SockDiagStatus status = SockDiagStatus::More;
    int error = 0; // the errno an NLMSG_ERROR carried (positive), else 0
};

// Reads the netlink messages of one receive buffer, appending every TCP
// socket in the LISTEN state to `sockets`. Messages of other types and
// sockets in other states are skipped; a length that does not fit the buffer
// ends the parse with Error. Alignment of `bytes` does not matter.
SockDiagParse parseSockDiagMessages(std::span<const std::byte> bytes,
                                    std::vector<ListeningSocket>& sockets);

// Reads one of /proc/net/tcp or /proc/net/tcp6: the header line, then one line
// per socket. Keeps the sockets in the LISTEN state (st 0A) and skips lines
// that do not fit. Never fails.
std::vector<ListeningSocket> parseProcNetTcp(std::string_view text);

// The sock_diag dump for one address family, listening sockets only; with
// AF_UNSPEC, of both families in one dump. An error (the socket cannot be
// opened, the kernel refuses the request) is returned as its text.
std::optional<std::string> readSockDiag(int family, std::vector<ListeningSocket>& sockets);

// A sock_diag socket that serves one read after another, and what the kernel
// has shown it answers.
struct KeptSockDiag {
    Fd socket;
    // The kernel refused the one dump of both families; each family is then
    // dumped on its own (two walks of its listening hash instead of one).
    bool perFamilyOnly = false;
};

// Both families through netlink; when that fails, both /proc files. Fails only
// when neither can be read.
SocketTable readListeningSocketTable();

// The same through `kept`: its socket is opened here when it is not valid,
// and left valid only after a clean read, so the next read starts with an
// empty queue. A kept socket that fails is closed and one fresh socket is
// tried before the /proc files.
SocketTable readListeningSocketTable(KeptSockDiag& kept);

// The same from the /proc files alone (what the fallback reads); `procRoot`
// lets tests point at a copy.
SocketTable readProcNetTcpTable(const std::string& procRoot = "/proc");

} // namespace berthline
