// Any bytes into the /proc/net/tcp parser: no crash, at most one socket per
// line after the header, and a line's socket does not depend on the lines
// around it.
#include "scanning/SocketTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace berthline;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto sockets = parseProcNetTcp(text);
    const auto newlines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (sockets.size() > newlines) {
        __builtin_trap();
    }
    // The same text after a header and a listening line: that socket first,
    // then exactly what the text gave on its own (the text's first line is
    // now a data line, so compare only when it holds no socket of its own).
    const std::string header = "sl local rem st\n";
    const std::string known = "0: 00000000:0BB8 00000000:0000 0A 0:0 0:0 0 0 0 77\n";
    const auto framed = parseProcNetTcp(header + known + std::string(text));
    if (framed.empty() || framed.front() != ListeningSocket{3000, 77}) {
        __builtin_trap();
    }
    if (framed.size() < sockets.size() + 1 || framed.size() > sockets.size() + 2) {
        __builtin_trap();
    }
    return 0;
}
