#pragma once

#include <initializer_list>
#include <string>

namespace berthline {

// Where the external tools live. Resolved once from the usual places; tests
// point the fields at stand-in scripts.
struct ToolPaths {
    std::string lsof;
    std::string ps;
    std::string git;

    // The first candidate that exists for each tool, else the first candidate
    // (so a missing tool fails at launch with its expected path in the message).
    static ToolPaths resolve();

    static std::string firstExisting(std::initializer_list<const char*> candidates);
};

} // namespace berthline
