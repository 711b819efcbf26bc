#pragma once

#include "base/Clock.h"
#include "enrichment/ProcessIdSet.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace berthline {

// The start time of each process, as the lookup hands it to the entry
// assembly.
using StartTimeByPid = std::unordered_map<std::int32_t, TimePoint>;

// Time limit of the start-time lookup, in seconds.
inline constexpr double kStartTimeTimeoutSeconds = 5.0;

// ps's arguments for the id and full start time of the listed processes,
// with empty headers: "-p" <list> "-o" "pid=,lstart=".
std::vector<std::string> startTimeArguments(const std::string& pidList);

// Reads one start time as ps prints it under LC_ALL=C, "Tue Mar 5 10:11:12
// 2024" (single-spaced), as a local time of the current time zone (TZ).
// English names whatever the user's locale; a one-digit day is accepted; the
// weekday must be a weekday name but need not match the date; two-digit years
// fall in 1970-2069. Dates that do not exist (30 February) fail.
std::optional<TimePoint> parseStartTime(std::string_view text);

// Reads ps's "<pid> <start time>" lines into a map. Never fails: lines that do
// not fit are skipped; a later line for the same id wins.
StartTimeByPid parseStartTimes(std::string_view output);

// The start time of every process in `pids`, with one ps run (LC_ALL=C).
// Never fails: a run that fails, times out or is stopped yields an empty map.
StartTimeByPid lookupStartTimes(const ProcessIdSet& pids, const std::string& ps,
                                double timeoutSeconds = kStartTimeTimeoutSeconds,
                                std::stop_token stop = {});

} // namespace berthline
