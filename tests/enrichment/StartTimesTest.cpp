/*
 * Checks that text printed by ps becomes points in time, in three layers: one date string, a block
 * of lines keyed by process id, and a lookup that runs a ps program. Dates are read in the zone of
 * the process-wide TZ variable, so a ScopedTimeZone must be alive before any parse, and expected
 * instants come from utc(), which does not depend on it. The parsing tests use tables of text and
 * expected result, with an empty optional or a missing id meaning that the text is rejected. The
 * lookup tests replace ps with a shell script that records its arguments, and the last one asks
 * the real ps about a process just started.
 */
#include "enrichment/StartTimes.h"

#include "ScopedTimeZone.h"
#include "StandInTool.h"
#include "scanning/ToolPaths.h"
#include "support/Locales.h"
#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <stop_token>

using namespace berthline;

namespace {

// Two fixed zones, written as POSIX rules so no zone database is needed:
// UTC, and US Eastern time with its daylight-saving rule.
constexpr const char* kUtc = "UTC0";
// POSIX counts hours west of Greenwich as positive, so EST5 is five hours behind UTC. M3.2.0 is
// the second Sunday of March and M11.1.0 the first Sunday of November, both at 02:00 by default.
// In 2024 these are 10 March and 3 November, the days used in the cases below.
constexpr const char* kEastern = "EST5EDT,M3.2.0,M11.1.0";

// Takes calendar numbers as people write them and shifts them to what tm wants: 2024 becomes 124
// and March becomes 2. timegm reads the fields as UTC whatever TZ says, so the result is the same
// during static initialisation and under either test zone. Nothing is checked here: timegm would
// roll an out-of-range day into the next month.
TimePoint utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return SystemClock::from_time_t(::timegm(&fields));
}

// One date text with the instant it means in each zone. An empty optional says the parser must
// refuse the text, which differs from a valid instant at or before the epoch.
struct DateCase {
    const char* text;
    std::optional<TimePoint> inUtc;
    std::optional<TimePoint> inEastern;
};

// The Eastern column is the UTC column plus the offset in force on that date: 10:11:12 on 5 March
// is 15:11:12 UTC (five hours), 12:00 on 7 July is 16:00 UTC (four hours).
const std::vector<DateCase> kDateCases = {
    {"Tue Mar 5 10:11:12 2024", utc(2024, 3, 5, 10, 11, 12), utc(2024, 3, 5, 15, 11, 12)},
    {"Tue Mar 05 10:11:12 2024", utc(2024, 3, 5, 10, 11, 12), utc(2024, 3, 5, 15, 11, 12)},
    // Summer: Eastern daylight time is four hours behind.
    {"Sun Jul 7 12:00:00 2024", utc(2024, 7, 7, 12, 0, 0), utc(2024, 7, 7, 16, 0, 0)},
    // Either side of the spring change on 10 March 2024 at 02:00 local.
    {"Sun Mar 10 01:59:59 2024", utc(2024, 3, 10, 1, 59, 59), utc(2024, 3, 10, 6, 59, 59)},
    {"Sun Mar 10 03:00:00 2024", utc(2024, 3, 10, 3, 0, 0), utc(2024, 3, 10, 7, 0, 0)},
    // The hour that repeats in autumn: the earlier instant (still daylight
    // time). The hour skipped in spring: read as standard time.
    {"Sun Nov 3 01:30:00 2024", utc(2024, 11, 3, 1, 30, 0), utc(2024, 11, 3, 5, 30, 0)},
    {"Sun Nov 3 02:30:00 2024", utc(2024, 11, 3, 2, 30, 0), utc(2024, 11, 3, 7, 30, 0)},
    {"Sun Mar 10 02:30:00 2024", utc(2024, 3, 10, 2, 30, 0), utc(2024, 3, 10, 7, 30, 0)},
    {"Wed Dec 16 01:11:22 2026", utc(2026, 12, 16, 1, 11, 22), utc(2026, 12, 16, 6, 11, 22)},
    {"Thu Feb 29 23:59:59 2024", utc(2024, 2, 29, 23, 59, 59), utc(2024, 3, 1, 4, 59, 59)},
    {"Thu Jan 1 00:00:00 1970", utc(1970, 1, 1, 0, 0, 0), utc(1970, 1, 1, 5, 0, 0)},
    // One second before the epoch is -1, which mktime also uses for "failed".
    {"Wed Dec 31 23:59:59 1969", utc(1969, 12, 31, 23, 59, 59), utc(1970, 1, 1, 4, 59, 59)},
    // The weekday need not match the date; names in any case; two-digit years
    // fall in 1970-2069.
    {"Mon Mar 5 10:11:12 2024", utc(2024, 3, 5, 10, 11, 12), utc(2024, 3, 5, 15, 11, 12)},
    {"TUE MAR 5 10:11:12 2024", utc(2024, 3, 5, 10, 11, 12), utc(2024, 3, 5, 15, 11, 12)},
    {"Tue Mar 5 10:11:12 24", utc(2024, 3, 5, 10, 11, 12), utc(2024, 3, 5, 15, 11, 12)},
    {"Tue Mar 5 10:11:12 71", utc(1971, 3, 5, 10, 11, 12), utc(1971, 3, 5, 15, 11, 12)},
    // Garbled.
    {"", std::nullopt, std::nullopt},
    {"Tue Mar 5 10:11:12", std::nullopt, std::nullopt},
    {"Tue Mar 5 10:11:12 2024 extra", std::nullopt, std::nullopt},
    {"Tuesday Mar 5 10:11:12 2024", std::nullopt, std::nullopt},
    {"Tue Mär 5 10:11:12 2024", std::nullopt, std::nullopt},
    {"Tue Foo 5 10:11:12 2024", std::nullopt, std::nullopt},
    {"Tue Mar 0 10:11:12 2024", std::nullopt, std::nullopt},
    {"Tue Mar 32 10:11:12 2024", std::nullopt, std::nullopt},
    {"Thu Feb 29 10:11:12 2023", std::nullopt, std::nullopt},
    {"Tue Mar 5 24:00:00 2024", std::nullopt, std::nullopt},
    {"Tue Mar 5 10:60:00 2024", std::nullopt, std::nullopt},
    {"Tue Mar 5 10:11:60 2024", std::nullopt, std::nullopt},
    {"Tue Mar 5 10:11 2024", std::nullopt, std::nullopt},
    {"Tue Mar 5 10:11:12:13 2024", std::nullopt, std::nullopt},
    {"Tue Mar 5 10::12 2024", std::nullopt, std::nullopt},
    {"Tue Mar 5 1a:11:12 2024", std::nullopt, std::nullopt},
    {"Tue Mar +5 10:11:12 2024", std::nullopt, std::nullopt},
    {"Tue Mar 5 10:11:12 -2024", std::nullopt, std::nullopt},
    {"Tue Mar 5 10:11:12 0", std::nullopt, std::nullopt},
    // Beyond what a point in time can hold.
    {"Tue Mar 5 10:11:12 99999", std::nullopt, std::nullopt},
    {"Tue Mar 5 10:11:12 1000", std::nullopt, std::nullopt},
};

TEST(StartTimesTest, ReadsTheDateAsLocalTimeOfTheCurrentZone) {
    for (const char* zone : {kUtc, kEastern}) {
        // Made inside the loop so that the old TZ is back before the next zone is set.
        test::ScopedTimeZone tz(zone);
        for (const auto& c : kDateCases) {
            // Compares pointers, not text. This holds because the loop runs over these same two
            // constants; a zone string from elsewhere would need a string comparison.
            const auto& expected = zone == kUtc ? c.inUtc : c.inEastern;
            EXPECT_EQ(parseStartTime(c.text), expected) << zone << ": " << c.text;
        }
    }
}

// mktime's own guess for an ambiguous local time depends on the call before
// it; the reading must not.
TEST(StartTimesTest, AnAmbiguousLocalTimeAlwaysGivesTheSameInstant) {
    test::ScopedTimeZone tz(kEastern);
    const auto times = parseStartTimes("1 Mon Jan  1 12:00:00 2024\n"
                                       "2 Sun Nov  3 01:30:00 2024\n"
                                       "3 Mon Jul  1 12:00:00 2024\n"
                                       "4 Sun Nov  3 01:30:00 2024\n"
                                       "5 Mon Jan  1 12:00:00 2024\n"
                                       "6 Sun Nov  3 01:30:00 2024\n");
    ASSERT_EQ(times.size(), 6u);
    // 01:30 in daylight time is 05:30 UTC; the second 01:30, in standard time, would be 06:30.
    EXPECT_EQ(times.at(2), utc(2024, 11, 3, 5, 30, 0));
    EXPECT_EQ(times.at(4), times.at(2));
    EXPECT_EQ(times.at(6), times.at(2));
    EXPECT_EQ(times.at(1), utc(2024, 1, 1, 17, 0, 0));
    EXPECT_EQ(times.at(3), utc(2024, 7, 1, 16, 0, 0));
}

TEST(StartTimesTest, ReadsEveryKnownNameWhateverTheLocale) {
    test::ScopedTimeZone tz(kUtc);
    // ps writes English names (it runs under LC_ALL=C); the program itself may
    // run in a locale whose names differ (German "Mär", "Okt"; French
    // "févr." in Latin-1).
    std::vector<test::LocaleSetting> locales = {{"C", ""}};
    for (const auto& [language, charset] : std::vector<std::pair<std::string, std::string>>{
             {"de_DE", "UTF-8"}, {"fr_FR", "ISO-8859-1"}}) {
        std::string why;
        // Both locales are looked up before any parsing, so if either is missing the whole test is
        // skipped, the C locale part included.
        auto found = test::findLocale(language, charset, &why);
        if (!found) {
            GTEST_SKIP() << "no " << language << "." << charset << " locale to be had: " << why;
        }
        locales.push_back(*found);
    }
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (const auto& setting : locales) {
        SCOPED_TRACE("LC_ALL=" + setting.name);
        test::ScopedLocale locale(setting);
        // Without this check a locale that failed to load would leave the loop passing under the
        // wrong names.
        ASSERT_TRUE(locale.active());
        for (int m = 0; m < 12; ++m) {
            // All seven day names are paired with the first of each month, though one at most is
            // the true weekday. This works because the weekday need not match the date.
            for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) {
                std::string text = std::string(day) + " " + months[m] + " 1 00:00:00 2025";
                EXPECT_EQ(parseStartTime(text), utc(2025, m + 1, 1, 0, 0, 0)) << text;
            }
        }
    }
}

struct LinesCase {
    const char* name;
    std::string output;
    StartTimeByPid expected;
};

TEST(StartTimesTest, ReadsPsLines) {
    for (const char* zone : {kUtc, kEastern}) {
        test::ScopedTimeZone tz(zone);
        const bool east = zone == kEastern;
        // The expected instants depend on the zone, so they and the table are rebuilt for each
        // one: 10:11:12 local is 10:11:12 UTC under kUtc and 15:11:12 UTC under kEastern.
        const TimePoint march5 = utc(2024, 3, 5, east ? 15 : 10, 11, 12);
        const TimePoint july7 = utc(2024, 7, 7, east ? 16 : 12, 0, 0);
        // A rejected line leaves no entry and does not stop the lines after it. In the case of the
        // bad ids, "+7" is still read as 7: a plus sign is accepted before an id, though not
        // before a day of the month.
        const std::vector<LinesCase> cases = {
            {"padded id, padded one-digit day",
             "  412 Tue Mar  5 10:11:12 2024\n",
             {{412, march5}}},
            {"several lines, no final newline",
             "    1 Tue Mar  5 10:11:12 2024\n 4555 Sun Jul  7 12:00:00 2024",
             {{1, march5}, {4555, july7}}},
            {"trailing blanks and blank lines",
             "\n\n412 Tue Mar  5 10:11:12 2024   \n\n",
             {{412, march5}}},
            {"id only, with and without trailing blanks", "412\n413 \n414   \n", {}},
            {"only blanks", "     \n", {}},
            {"a header line is skipped",
             "  PID                  STARTED\n412 Tue Mar 5 10:11:12 2024\n",
             {{412, march5}}},
            {"a garbled date is skipped, the next line is read",
             "412 Tue Mar 5 1x:11:12 2024\n413 Sun Jul 7 12:00:00 2024\n",
             {{413, july7}}},
            {"the later of two lines for one id wins",
             "412 Tue Mar 5 10:11:12 2024\n412 Sun Jul 7 12:00:00 2024\n",
             {{412, july7}}},
            {"bad ids are skipped",
             "abc Tue Mar 5 10:11:12 2024\n99999999999 Tue Mar 5 10:11:12 2024\n"
             "4.5 Tue Mar 5 10:11:12 2024\n+7 Tue Mar 5 10:11:12 2024\n",
             {{7, march5}}},
            {"a tab is not a separator", "412\tTue Mar 5 10:11:12 2024\n", {}},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(parseStartTimes(c.output), c.expected) << zone << ": " << c.name;
        }
    }
}

TEST(StartTimesTest, TheSameTextGivesDifferentTimesInDifferentZones) {
    std::optional<TimePoint> inUtc, inEastern;
    {
        // The block ends this zone before the next is set, so the two never overlap.
        test::ScopedTimeZone tz(kUtc);
        inUtc = parseStartTimes("1 Tue Mar  5 10:11:12 2024\n").at(1);
    }
    {
        test::ScopedTimeZone tz(kEastern);
        inEastern = parseStartTimes("1 Tue Mar  5 10:11:12 2024\n").at(1);
    }
    // 15:11:12 less 10:11:12 UTC is 18000 seconds, positive because the Eastern instant is the
    // later one.
    EXPECT_EQ(secondsBetween(*inUtc, *inEastern), 5 * 3600.0);
}

// Holds UTC for the whole of each test, so the dates printed by the scripts can be compared with
// utc() directly. The scripts and their records live in dir and go with it.
class StartTimeLookupTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedTimeZone tz{kUtc};
};

TEST_F(StartTimeLookupTest, RunsOnePsForAllProcessesInTheCLocale) {
    test::StandInTool ps(
        dir, "ps", "printf '  412 Tue Mar  5 10:11:12 2024\\n  977 Sun Jul  7 12:00:00 2024\\n'",
        "LC_ALL");
    // The ids are passed out of order on purpose: the recorded call below must list them
    // ascending.
    auto map = lookupStartTimes({977, 412}, ps.path());
    EXPECT_EQ(map, (StartTimeByPid{{412, utc(2024, 3, 5, 10, 11, 12)},
                                   {977, utc(2024, 7, 7, 12, 0, 0)}}));
    // A single recorded line proves one run for both ids. The empty titles after "pid=" and
    // "lstart=" make ps print no header.
    EXPECT_EQ(ps.calls(), std::vector<std::string>{"-p 412,977 -o pid=,lstart="});
    // The script would record "unset" if LC_ALL were missing from its environment.
    EXPECT_EQ(ps.recordedVariable(), std::vector<std::string>{"C"});
}

TEST_F(StartTimeLookupTest, YieldsNothingWhenPsFails) {
    // Every failing script prints this valid line first, so an empty result shows that the output
    // was discarded, not that there was none.
    const std::string line = "printf '412 Tue Mar  5 10:11:12 2024\\n'";
    // In the time-out case exec puts sleep in the shell's place, so ending that one process leaves
    // no child behind holding the output open. Its 5 seconds are far beyond the 0.3 allowed below.
    const std::vector<std::pair<const char*, std::string>> failures = {
        {"status 1", line + "; exit 1"},
        {"status 2", line + "; exit 2"},
        {"time-out", line + "; exec sleep 5"},
    };
    for (size_t i = 0; i < failures.size(); ++i) {
        test::StandInTool ps(dir, "ps" + std::to_string(i), failures[i].second);
        EXPECT_TRUE(lookupStartTimes({412}, ps.path(), 0.3).empty()) << failures[i].first;
    }
    EXPECT_TRUE(lookupStartTimes({412}, (dir.path() / "no-such-ps").string()).empty());

    test::StandInTool ps(dir, "ps", line);
    std::stop_source stop;
    // Stop is requested before the call, and this script would succeed well within 5 seconds, so
    // the empty result can come from the token alone.
    stop.request_stop();
    EXPECT_TRUE(lookupStartTimes({412}, ps.path(), 5.0, stop.get_token()).empty());

    // No process, or only ids that name none: nothing is started.
    test::StandInTool unused(dir, "unused-ps", line);
    EXPECT_TRUE(lookupStartTimes({}, unused.path()).empty());
    EXPECT_TRUE(lookupStartTimes({0, -3}, unused.path()).empty());
    // A run would have appended a line to the calls file; a file that was never created reads as
    // no calls.
    EXPECT_TRUE(unused.calls().empty());
}

TEST_F(StartTimeLookupTest, RealPsGivesTheStartOfAFreshProcess) {
    // Taken on both sides of the start, so the true start time lies between before and after.
    const TimePoint before = SystemClock::now();
    auto child = test::TestProcess::start({"/bin/sleep", "30"});
    ASSERT_TRUE(child.valid());
    const TimePoint after = SystemClock::now();

    auto map = lookupStartTimes({child.pid()}, ToolPaths::resolve().ps);
    ASSERT_EQ(map.count(child.pid()), 1u);
    // ps prints whole seconds, derived from the boot time: allow a little either way.
    EXPECT_GE(map.at(child.pid()), addSeconds(before, -2.0));
    EXPECT_LE(map.at(child.pid()), addSeconds(after, 2.0));
}

} // namespace
