#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace berthline {

// One listening socket read from the socket listing, before enrichment.
struct ParsedPort {
    std::uint16_t port = 0;
    std::int32_t pid = 0;
    std::string processName; // first column of the listing, as printed (may be shortened)

    bool operator==(const ParsedPort&) const = default;
};

// One line of text for test failures.
void PrintTo(const ParsedPort& port, std::ostream* os);

} // namespace berthline
