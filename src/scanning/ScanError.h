#pragma once

#include <string>

namespace berthline {

// Why a scan (or any external command of it) failed. Despite the names, both
// cases cover every command the runner starts: lsof, ps and git alike.
struct ScanError {
    enum class Kind { LsofFailed, LsofTimeout };

    Kind kind = Kind::LsofFailed;
    std::string message; // only meaningful for LsofFailed

    static ScanError lsofFailed(std::string message) {
        return ScanError{Kind::LsofFailed, std::move(message)};
    }
    static ScanError lsofTimeout() { return ScanError{Kind::LsofTimeout, {}}; }

    // The only text the error carries to logs and to the panel.
    std::string description() const;

    bool operator==(const ScanError&) const = default;
};

} // namespace berthline
