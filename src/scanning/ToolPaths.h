#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace berthline {

// Where each external tool may live, in order of preference.
struct ToolSearch {
    std::vector<std::string> lsof;
    std::vector<std::string> ps;
    std::vector<std::string> git;

    // The usual places: /usr/sbin/lsof then /usr/bin/lsof (Debian's), /bin/ps
    // then /usr/bin/ps, /usr/bin/git then /usr/local/bin/git.
    static ToolSearch system();
};

// Where the external tools live. Resolved from the usual places; tests
// point the fields at stand-in scripts.
struct ToolPaths {
    std::string lsof;
    std::string ps;
    std::string git;

    // The first candidate that exists for each tool, else the first candidate
    // (so a missing tool fails at launch with its expected path in the message).
    static ToolPaths resolve();
    static ToolPaths resolve(const ToolSearch& search);

    static std::string firstExisting(std::initializer_list<const char*> candidates);
    static std::string firstExisting(const std::vector<std::string>& candidates);
};

// True when one of `candidates` is an executable file.
bool anyExecutable(const std::vector<std::string>& candidates);

// What a scan reports when lsof is in none of its places: what is missing,
// where it was looked for, and what to do about it.
std::string lsofMissingMessage(const std::vector<std::string>& candidates);

} // namespace berthline
