#include "scanning/UptimeText.h"

#include <gtest/gtest.h>

using namespace berthline;

namespace {

struct UptimeCase {
    long long milliseconds;
    const char* text;
};

// The panel's rows (tst_PortRow's table) and the command line print from
// this one function; the table is the same, with a few more days.
TEST(UptimeTextTest, WholeMinutesHoursAndDaysCutTowardZero) {
    const UptimeCase cases[] = {
        {0, "<1m"},
        {59'900, "<1m"},
        {60'000, "1m"},
        {3'599'000, "59m"},
        {3'600'000, "1h 0m"},
        {3'725'000, "1h 2m"},
        {86'399'000, "23h 59m"},
        {86'400'000, "1d 0h"},
        {(86'400 + 3'600 + 60) * 1000LL, "1d 1h"},
        {(40 * 86'400 + 23 * 3'600 + 3'599) * 1000LL, "40d 23h"},
        {-10'000, "<1m"},
        {-90'000, "<1m"},
    };
    const TimePoint now = SystemClock::from_time_t(1'765'000'000);
    for (const UptimeCase& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        const TimePoint start = now - std::chrono::milliseconds(c.milliseconds);
        EXPECT_EQ(uptimeText(start, now), c.text);
    }
}

} // namespace
