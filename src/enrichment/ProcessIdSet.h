#pragma once

#include "scanning/Clock.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

namespace berthline {

// The distinct processes of one scan. Ordered, so that command lines built
// from it are the same for the same processes.
using ProcessIdSet = std::set<std::int32_t>;

// What the two lookups of a scan hand to the entry assembly.
using DirectoryByPid = std::unordered_map<std::int32_t, std::string>;
using StartTimeByPid = std::unordered_map<std::int32_t, TimePoint>;

// The ids as one "-p" argument: decimal, joined with "," and no spaces. Ids
// of 0 and below name no process and are left out, so that a bad listing line
// cannot make the tool reject the whole list.
std::string joinProcessIds(const ProcessIdSet& pids);

} // namespace berthline
