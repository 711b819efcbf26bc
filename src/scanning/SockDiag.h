#pragma once

#include "scanning/PosixHandles.h"
#include "scanning/SocketTable.h"

#include <optional>
#include <string>
#include <vector>

namespace berthline {

// The socket table's netlink parts, shared by its reads.

// "what: strerror(error)".
std::string errnoText(const char* what, int error);

// A new NETLINK_SOCK_DIAG socket; invalid when none can be made.
Fd openSockDiag();

// One dump on an open sock_diag socket: of one family, or with AF_UNSPEC of
// both at once. The socket may serve another dump once this one has returned
// without an error, or with `refused` set: the kernel answered with an error,
// and its reply was read to its end. The error's text, if any.
std::optional<std::string> dumpListening(const Fd& fd, int family,
                                         std::vector<ListeningSocket>& sockets,
                                         bool* refused = nullptr);

} // namespace berthline
