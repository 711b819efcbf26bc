#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace berthline {

// The distinct processes of one scan. Ordered, so that command lines built
// from it are the same for the same processes.
using ProcessIdSet = std::set<std::int32_t>;

// The ids as one "-p" argument: decimal, joined with "," and no spaces. Ids
// of 0 and below name no process and are left out, so that a bad listing line
// cannot make the tool reject the whole list.
std::string joinProcessIds(const ProcessIdSet& pids);

} // namespace berthline
