#include "scanning/SocketTable.h"

#include "scanning/PosixHandles.h"
#include "scanning/ProcFiles.h"
#include "scanning/TextParsing.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace berthline {

namespace {

// The kernel's number for the LISTEN state, in sock_diag and in /proc/net/tcp.
constexpr unsigned kTcpListen = 10;

constexpr std::size_t align4(std::size_t length) {
    return (length + 3) & ~static_cast<std::size_t>(3);
}

std::string errnoText(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// Hex digits only, at most `maxDigits` of them.
std::optional<std::uint64_t> parseHex(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

SockDiagParse parseSockDiagMessages(std::span<const std::byte> bytes,
                                    std::vector<ListeningSocket>& sockets) {
    std::size_t offset = 0;
    while (bytes.size() - offset >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, bytes.data() + offset, sizeof header);
        const std::size_t length = header.nlmsg_len;
        if (length < sizeof header || length > bytes.size() - offset) {
            return {SockDiagStatus::Error, 0};
        }
        const std::byte* payload = bytes.data() + offset + sizeof header;
        const std::size_t payloadLength = length - sizeof header;

        if (header.nlmsg_type == NLMSG_DONE) {
            return {SockDiagStatus::Done, 0};
        }
        if (header.nlmsg_type == NLMSG_ERROR) {
            int error = 0;
            if (payloadLength >= sizeof error) {
                std::memcpy(&error, payload, sizeof error);
            }
            // An acknowledgement carries 0; anything else is a negative errno.
            return {SockDiagStatus::Error, error < 0 && error > -4096 ? -error : EPROTO};
        }
        // The reply of the one request for both families comes under the
        // older TCP message type, in the same layout.
        const bool socketMessage =
            header.nlmsg_type == SOCK_DIAG_BY_FAMILY || header.nlmsg_type == TCPDIAG_GETSOCK;
        if (socketMessage && payloadLength >= sizeof(inet_diag_msg)) {
            inet_diag_msg message;
            std::memcpy(&message, payload, sizeof message);
            const bool inet = message.idiag_family == AF_INET || message.idiag_family == AF_INET6;
            if (inet && message.idiag_state == kTcpListen) {
                sockets.push_back(
                    ListeningSocket{ntohs(message.id.idiag_sport), message.idiag_inode});
            }
        }
        // The last message of a buffer may come without its padding.
        offset += std::min(align4(length), bytes.size() - offset);
    }
    return {SockDiagStatus::More, 0};
}

std::vector<ListeningSocket> parseProcNetTcp(std::string_view text) {
    std::vector<ListeningSocket> sockets;
    bool header = true;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (header) {
            header = false;
            continue;
        }
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
        std::string_view fields[10];
        std::size_t count = 0;
        std::size_t i = 0;
        while (i < line.size() && count < 10) {
            while (i < line.size() && line[i] == ' ') {
                ++i;
            }
            const std::size_t fieldStart = i;
            while (i < line.size() && line[i] != ' ') {
                ++i;
            }
            if (i > fieldStart) {
                fields[count++] = line.substr(fieldStart, i - fieldStart);
            }
        }
        if (count < 10) {
            continue;
        }
        const auto state = parseHex(fields[3], 2);
        if (!state || *state != kTcpListen) {
            continue;
        }
        const std::string_view local = fields[1];
        const std::size_t colon = local.rfind(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view address = local.substr(0, colon);
        if (address.size() != 8 && address.size() != 32) {
            continue;
        }
        const auto port = parseHex(local.substr(colon + 1), 4);
        const auto inode = parseUInt64(fields[9]);
        if (!parseHex(address, 32) || !port || !inode) {
            continue;
        }
        sockets.push_back(ListeningSocket{static_cast<std::uint16_t>(*port), *inode});
    }
    return sockets;
}

namespace {

Fd openSockDiag() {
    return Fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
}

// Sends the request of one dump of listening TCP sockets: of one family, or
// with AF_UNSPEC of both at once, through the older TCP request that takes
// no family (the kernel then walks its listening hash once, not twice).
int sendDumpRequest(const Fd& fd, int family) {
    // The kernel walks only its listening hash for this state set, so open
    // connections cost nothing here however many there are.
    constexpr std::uint32_t states = 1u << kTcpListen;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } perFamily{};
    struct {
        nlmsghdr header;
        inet_diag_req request;
    } bothFamilies{};
    const void* message;
    std::size_t length;
    if (family == AF_UNSPEC) {
        bothFamilies.header.nlmsg_len = sizeof bothFamilies;
        bothFamilies.header.nlmsg_type = TCPDIAG_GETSOCK;
        bothFamilies.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        bothFamilies.request.idiag_family = AF_UNSPEC;
        bothFamilies.request.idiag_states = states;
        message = &bothFamilies;
        length = sizeof bothFamilies;
    } else {
        perFamily.header.nlmsg_len = sizeof perFamily;
        perFamily.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        perFamily.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        perFamily.request.sdiag_family = static_cast<std::uint8_t>(family);
        perFamily.request.sdiag_protocol = IPPROTO_TCP;
        perFamily.request.idiag_states = states;
        message = &perFamily;
        length = sizeof perFamily;
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(fd.get(), message, length, 0, reinterpret_cast<const sockaddr*>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? errno : 0;
}

// One dump on an open sock_diag socket (see sendDumpRequest for `family`).
// The socket may serve another dump once this one has returned without an
// error, or with `refused` set: the kernel answered with an error, and its
// reply was read to its end.
std::optional<std::string> dumpListening(const Fd& fd, int family,
                                         std::vector<ListeningSocket>& sockets,
                                         bool* refused = nullptr) {
    if (refused) {
        *refused = false;
    }
    if (const int error = sendDumpRequest(fd, family)) {
        return errnoText("netlink request", error);
    }

    alignas(nlmsghdr) std::byte buffer[32 * 1024];
    const std::size_t before = sockets.size();
    for (;;) {
        // MSG_TRUNC: the datagram's full length, so that a cut reply shows.
        const ssize_t received = ::recv(fd.get(), buffer, sizeof buffer, MSG_TRUNC);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            sockets.resize(before);
            return errnoText("netlink reply", errno);
        }
        if (received == 0) {
            sockets.resize(before);
            return std::string("netlink reply: connection closed");
        }
        if (static_cast<std::size_t>(received) > sizeof buffer) {
            sockets.resize(before);
            return std::string("netlink reply: message larger than the buffer");
        }
        const SockDiagParse parse = parseSockDiagMessages(
            std::span<const std::byte>(buffer, static_cast<std::size_t>(received)), sockets);
        if (parse.status == SockDiagStatus::Done) {
            return std::nullopt;
        }
        if (parse.status == SockDiagStatus::Error) {
            sockets.resize(before);
            if (refused && parse.error) {
                *refused = true;
            }
            return parse.error ? errnoText("netlink reply", parse.error)
                               : std::string("netlink reply: malformed message");
        }
    }
}

} // namespace

std::optional<std::string> readSockDiag(int family, std::vector<ListeningSocket>& sockets) {
    const Fd fd = openSockDiag();
    if (!fd.valid()) {
        return errnoText("netlink socket", errno);
    }
    return dumpListening(fd, family, sockets);
}

SocketTable readProcNetTcpTable(const std::string& procRoot) {
    SocketTable table;
    table.source = SocketTableSource::ProcFiles;
    bool anyRead = false;
    for (const char* name : {"/net/tcp", "/net/tcp6"}) {
        // A kernel without IPv6 has no tcp6; one readable file is enough.
        if (auto text = readFileAt(AT_FDCWD, (procRoot + name).c_str())) {
            anyRead = true;
            for (const ListeningSocket& socket : parseProcNetTcp(*text)) {
                table.sockets.push_back(socket);
            }
        }
    }
    if (!anyRead) {
        table.error = "cannot read " + procRoot + "/net/tcp or " + procRoot + "/net/tcp6";
    }
    return table;
}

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
