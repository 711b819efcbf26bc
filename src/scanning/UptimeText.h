#pragma once

#include "base/Clock.h"

#include <string>

namespace berthline {

// How long a server has run, as the panel's rows and the command line show
// it: "<1m", "5m", "2h 5m" or "3d 4h" for the time from `start` to `now`
// (whole seconds, cut toward zero; a start in the future reads "<1m").
std::string uptimeText(TimePoint start, TimePoint now);

// The same for a number of whole seconds.
std::string uptimeText(long long seconds);

} // namespace berthline
