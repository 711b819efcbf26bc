#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace berthline {

// One argument of `list` or `kill`: the servers it names.
struct ServerTarget {
    enum class Kind {
        Port,    // 3000, :3000, localhost:3000, [::1]:3000, 3000/tcp
        Range,   // 3000-3010: every listed server on a port in it
        Project, // a project name as `list` shows it
    };
    Kind kind = Kind::Port;
    std::uint16_t low = 0;  // Port: the port; Range: its first port
    std::uint16_t high = 0; // Port: the port again; Range: its last port
    std::string name;       // Project
    std::string typed;      // the argument as written, for messages

    bool operator==(const ServerTarget&) const = default;
};

// Reads one argument as a port (in any of its written forms), a port range or
// a project name; a usage error's text otherwise.
struct TargetParse {
    std::optional<ServerTarget> target;
    std::string error;
};
TargetParse parseServerTarget(std::string_view word);

// One argument of `hide` or `unhide`: a port in any of its written forms or
// a project name, as above, or a stored form ("port:5432",
// "project:storefront"); a range is a usage error.
TargetParse parseHiddenTarget(std::string_view word);

// Whether `text` is one or more ASCII digits.
bool allDigits(std::string_view text);

} // namespace berthline
