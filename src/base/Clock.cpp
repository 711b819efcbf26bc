/*
 * Supplies the one shared wall clock that callers reach through the Clock interface.
 */
#include "base/Clock.h"

namespace berthline {

namespace {
class WallClock final : public Clock {
public:
    TimePoint now() const override { return SystemClock::now(); }
};
} // namespace

const Clock& Clock::system() {
    static const WallClock clock;
    return clock;
}

} // namespace berthline
