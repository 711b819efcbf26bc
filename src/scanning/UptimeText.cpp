/*
 * Formats a duration with its one or two largest units, dropping the smaller remainder instead of
 * rounding; negative durations fall into the shortest form.
 */
#include "scanning/UptimeText.h"

namespace berthline {

std::string uptimeText(TimePoint start, TimePoint now) {
    return uptimeText(std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
}

std::string uptimeText(long long seconds) {
    constexpr long long minute = 60;
    constexpr long long hour = 60 * minute;
    constexpr long long day = 24 * hour;
    if (seconds < minute) {
        return "<1m";
    }
    if (seconds < hour) {
        return std::to_string(seconds / minute) + "m";
    }
    if (seconds < day) {
        // For 7500 seconds, 7500 / 3600 is 2 and 125 minutes modulo 60 is 5, giving "2h 5m".
        return std::to_string(seconds / hour) + "h " + std::to_string(seconds / minute % 60) + "m";
    }
    return std::to_string(seconds / day) + "d " + std::to_string(seconds / hour % 24) + "h";
}

} // namespace berthline
