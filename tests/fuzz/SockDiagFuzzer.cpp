// Any bytes into the sock_diag reply parser: no crash, no read past the
// buffer, and no more sockets than the buffer could frame. The parse is the
// same wherever the bytes sit in memory.
#include "scanning/SocketTable.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace berthline;
    // A copy of exactly `size` bytes, so that ASan sees any read past the end.
    const auto* first = reinterpret_cast<const std::byte*>(data);
    const std::vector<std::byte> bytes(first, first + size);
    std::vector<ListeningSocket> sockets;
    const SockDiagParse parse = parseSockDiagMessages(bytes, sockets);
    if (sockets.size() > size / (sizeof(nlmsghdr) + sizeof(inet_diag_msg))) {
        __builtin_trap();
    }
    if (parse.status != SockDiagStatus::Error && parse.error != 0) {
        __builtin_trap();
    }
    if (parse.status == SockDiagStatus::Error && (parse.error < 0 || parse.error >= 4096)) {
        __builtin_trap();
    }

    std::vector<std::byte> shifted(size + 1);
    std::copy(bytes.begin(), bytes.end(), shifted.begin() + 1);
    std::vector<ListeningSocket> again{{1, 1}};
    const SockDiagParse second =
        parseSockDiagMessages(std::span<const std::byte>(shifted).subspan(1), again);
    // Appends only, and the same whatever the alignment.
    if (second.status != parse.status || second.error != parse.error ||
        again.size() != sockets.size() + 1 ||
        !std::equal(sockets.begin(), sockets.end(), again.begin() + 1)) {
        __builtin_trap();
    }
    return 0;
}
