#pragma once

#include "scanning/Clock.h"

#include <mutex>

namespace berthline::test {

// A wall clock that moves only when the test moves it.
class SettableClock final : public Clock {
public:
    TimePoint now() const override {
        std::lock_guard lock(_nowLock);
        return _now;
    }
    void advance(double seconds) {
        std::lock_guard lock(_nowLock);
        _now = addSeconds(_now, seconds);
    }

private:
    mutable std::mutex _nowLock;
    TimePoint _now = TimePoint{std::chrono::seconds(1'700'000'000)};
};

} // namespace berthline::test
