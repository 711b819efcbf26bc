#pragma once

#include <chrono>

namespace berthline {

// Absolute points in time (start times, scan timestamps, kill times).
using SystemClock = std::chrono::system_clock;
using TimePoint = SystemClock::time_point;

// The wall clock, behind an interface so that caches and the store can be
// driven by a clock that tests set by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;

    // The real wall clock; shared, stateless.
    static const Clock& system();
};

// Seconds between two points in time, as a double (negative when `to` is earlier).
inline double secondsBetween(TimePoint from, TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

inline TimePoint addSeconds(TimePoint t, double seconds) {
    return t + std::chrono::duration_cast<SystemClock::duration>(
                   std::chrono::duration<double>(seconds));
}

} // namespace berthline
