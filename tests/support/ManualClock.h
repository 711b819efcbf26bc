#pragma once

#include "base/Clock.h"

#include <mutex>

namespace berthline::test {

// A clock that stands still until the test moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = SystemClock::from_time_t(1'700'000'000))
        : _now(start) {}

    TimePoint now() const override {
        std::lock_guard lock(_nowLock);
        return _now;
    }
    void set(TimePoint t) {
        std::lock_guard lock(_nowLock);
        _now = t;
    }
    void advance(double seconds) { set(addSeconds(now(), seconds)); }

private:
    mutable std::mutex _nowLock;
    TimePoint _now;
};

} // namespace berthline::test
