#include "scanning/SockDiag.h"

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

// The kernel's socket table through netlink sock_diag: the request of one
// dump of listening TCP sockets, and its replies read.

namespace berthline {

namespace {

constexpr std::size_t align4(std::size_t length) {
    return (length + 3) & ~static_cast<std::size_t>(3);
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

} // namespace

std::string errnoText(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

Fd openSockDiag() {
    return Fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
}

// One dump on an open sock_diag socket (see sendDumpRequest for `family`).
// The socket may serve another dump once this one has returned without an
// error, or with `refused` set: the kernel answered with an error, and its
// reply was read to its end.
std::optional<std::string> dumpListening(const Fd& fd, int family,
                                         std::vector<ListeningSocket>& sockets, bool* refused) {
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

std::optional<std::string> readSockDiag(int family, std::vector<ListeningSocket>& sockets) {
    const Fd fd = openSockDiag();
    if (!fd.valid()) {
        return errnoText("netlink socket", errno);
    }
    return dumpListening(fd, family, sockets);
}

} // namespace berthline
