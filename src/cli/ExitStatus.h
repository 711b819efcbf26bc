#pragma once

namespace berthline {

// The command line's exit statuses.
namespace ExitStatus {
inline constexpr int Success = 0;
inline constexpr int NothingFound = 1; // no server listed, or a port that failed
inline constexpr int UsageError = 2;
inline constexpr int ScanFailed = 3;
} // namespace ExitStatus

} // namespace berthline
