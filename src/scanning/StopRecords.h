#pragma once

#include "base/Clock.h"
#include "scanning/ActivePort.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace berthline {

// What the command line stopped, for the app running beside it: the app
// tells a server stopped by the user through Berthline from one that ended
// on its own, and stays quiet about the first. One line per signalled
// process in a small file of ours under $XDG_RUNTIME_DIR:
//   "<signalled at, ms since the epoch> <pid> <start, s since the epoch or -> <port>"
struct StopRecord {
    TimePoint at;
    std::int32_t pid = 0;
    std::optional<std::int64_t> startSeconds; // whole seconds; none when unknown
    std::uint16_t port = 0;

    bool operator==(const StopRecord&) const = default;
};

namespace StopRecordLimits {
// Past this size an append first drops the lines older than kKeepSeconds and
// all but the newest kKeepLines.
inline constexpr long kCompactBytes = 8 * 1024;
inline constexpr double kKeepSeconds = 600.0;
inline constexpr std::size_t kKeepLines = 64;
// A read looks at no more than this; the rest is not ours to trust.
inline constexpr long kReadBytes = 64 * 1024;
} // namespace StopRecordLimits

// "$XDG_RUNTIME_DIR/berthline-stopped" when the variable names an absolute
// folder; none otherwise (the runtime folder is the per-user, private one:
// no other place is safe for it).
std::optional<std::string> stopRecordPath();

// The record of signalling `entry` at `at`.
StopRecord stopRecordOf(const ActivePort& entry, TimePoint at);

// Appends `record` to the file at `path`, created 0600. Only a regular file
// owned by this user is written; a symlink, a folder or a stranger's file is
// left alone. Two writers take turns under an exclusive lock. False when
// nothing was written.
bool appendStopRecord(const std::string& path, const StopRecord& record);

// The records in the file at `path`, oldest first, without blocking (a fifo
// put there does not stall the reader); none when it is not a regular file
// owned by this user. Malformed and unfinished lines are skipped.
std::vector<StopRecord> readStopRecords(const std::string& path);

// One line of the file, without its newline; none when it is not a record.
std::optional<StopRecord> parseStopRecord(const std::string& line);
std::string formatStopRecord(const StopRecord& record);

// Whether `records` holds the signalling of the process listed as `entry`
// on its port: the same pid, port and start time (a second either way, for
// sources that round it differently).
bool stoppedByRecord(const std::vector<StopRecord>& records, const ActivePort& entry);

} // namespace berthline
