/*
 * Turns the text of the kernel's TCP tables into a list of listening ports with their socket
 * inodes. The reader loads the IPv4 and IPv6 files below a given root, parses each in the same way
 * and joins the results in one table. A malformed line is skipped without ending the parse, and an
 * error is set only when neither file can be read.
 */
#include "scanning/SocketTable.h"

#include "scanning/ProcFiles.h"
#include "scanning/TextParsing.h"

#include <cerrno>
#include <cstring>

// The /proc/net/tcp and /proc/net/tcp6 tables: the fallback where netlink
// cannot be read.

namespace berthline {

namespace {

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
        // Each digit shifts the earlier ones up by four bits: "1F90" goes 1, 31, 505, 8080. Beyond
        // 16 significant digits the value wraps, so longer texts are good only for checking their
        // digits.
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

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
        // On a last line without a newline this lands one past the end, which stops the loop.
        start = end + 1;
        if (header) {
            header = false;
            continue;
        }
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
        std::string_view fields[10];
        std::size_t count = 0;
        std::size_t i = 0;
        // Runs of spaces count as one separator. Splitting stops at the tenth field, the inode,
        // since nothing after it is used.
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
        // Eight hex digits are an IPv4 address, 32 an IPv6 one.
        if (address.size() != 8 && address.size() != 32) {
            continue;
        }
        const auto port = parseHex(local.substr(colon + 1), 4);
        const auto inode = parseUInt64(fields[9]);
        // The address is checked but not kept; its value may have wrapped, so only its presence is
        // tested.
        if (!parseHex(address, 32) || !port || !inode) {
            continue;
        }
        // Four hex digits reach at most 65535, so the cast loses nothing: "0100007F:1F90" gives
        // port 8080.
        sockets.push_back(ListeningSocket{static_cast<std::uint16_t>(*port), *inode});
    }
    return sockets;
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
    // A file that was read but lists no listener is a success with no sockets, not an error.
    if (!anyRead) {
        table.error = "cannot read " + procRoot + "/net/tcp or " + procRoot + "/net/tcp6";
    }
    return table;
}

} // namespace berthline
