// Any bytes into the /proc readers' parsers (stat line, socket link, boot
// time): no crash, and what comes out is a part of what went in.
#include "scanning/ProcessFacts.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace berthline;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto stat = parseProcStat(text)) {
        // The name sits between the first "(" and the last ")".
        const std::size_t open = text.find('(');
        if (open == std::string_view::npos ||
            text.substr(open + 1, stat->comm.size()) != stat->comm ||
            text.rfind(')') != open + 1 + stat->comm.size()) {
            __builtin_trap();
        }
        // A start time always reads as an absolute time or nothing.
        startTimeFromTicks(1'700'000'000, stat->startTicks, 100);
    }
    if (const auto inode = parseSocketLink(text)) {
        // Leading zeros aside, the link names the inode it was read as.
        if (text.find(std::to_string(*inode) + "]") == std::string_view::npos) {
            __builtin_trap();
        }
    }
    if (const auto boot = parseBootTime(text)) {
        if (*boot < 0 || text.find("btime ") == std::string_view::npos) {
            __builtin_trap();
        }
    }
    return 0;
}
