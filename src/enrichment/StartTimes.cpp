#include "enrichment/StartTimes.h"

#include "scanning/ProcessRunner.h"
#include "scanning/TextParsing.h"

#include <array>
#include <cerrno>
#include <ctime>
#include <mutex>

namespace berthline {

namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {"sun", "mon", "tue", "wed",
                                                       "thu", "fri", "sat"};
constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

// tzset and localtime_r read the process-wide zone state; keep our uses in line.
std::mutex gLocalTimeLock;

bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

template <size_t N>
std::optional<int> indexOfName(const std::array<std::string_view, N>& names,
                               std::string_view text) {
    for (size_t i = 0; i < N; ++i) {
        if (equalsIgnoringCase(text, names[i])) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// One to `maxDigits` ASCII digits, nothing else.
std::optional<int> parseSmallNumber(std::string_view text, size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int month, int year) {
    constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 1 && isLeapYear(year) ? 29 : days[static_cast<size_t>(month)];
}

// Seconds since the epoch that a TimePoint can hold (system_clock counts
// nanoseconds in 64 bits: roughly the years 1678 to 2261).
bool fitsTimePoint(std::time_t value) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const auto most = duration_cast<seconds>(TimePoint::max().time_since_epoch()).count() - 1;
    const auto least = duration_cast<seconds>(TimePoint::min().time_since_epoch()).count() + 1;
    return value <= most && value >= least;
}

// The zone's offset from UTC at `t`, in seconds east. Caller holds gLocalTimeLock.
std::optional<long> offsetAt(std::time_t t) {
    std::tm local{};
    if (!::localtime_r(&t, &local)) {
        return std::nullopt;
    }
    return local.tm_gmtoff;
}

// The wall-clock time in the current zone (TZ). mktime would do, but its
// guess for a time that occurs twice depends on its previous calls, and one
// process's start time must not move between scans. So: read the wall clock
// as if it were UTC, and try the zone's offsets of a day before and a day
// after; an offset fits when the zone has that offset at the instant it
// gives. In the hour that repeats when daylight saving ends the earlier
// instant wins; a time in the hour skipped when it begins is read with the
// offset from before the change (02:30 becomes 03:30 daylight time).
std::optional<TimePoint> localTime(const std::tm& fields) {
    constexpr std::time_t day = 24 * 60 * 60;
    std::optional<std::time_t> seconds;
    {
        std::lock_guard lock(gLocalTimeLock);
        ::tzset(); // cheap when TZ is unchanged; picks up a change at once
        std::tm copy = fields;
        errno = 0;
        const std::time_t asUtc = ::timegm(&copy);
        if (asUtc == static_cast<std::time_t>(-1) && errno != 0) {
            return std::nullopt;
        }
        const auto before = offsetAt(asUtc - day);
        const auto after = offsetAt(asUtc + day);
        if (!before || !after) {
            return std::nullopt;
        }
        for (long offset : {*before, *after}) {
            const std::time_t candidate = asUtc - offset;
            if (offsetAt(candidate) == offset && (!seconds || candidate < *seconds)) {
                seconds = candidate;
            }
        }
        if (!seconds) {
            seconds = asUtc - *before;
        }
    }
    if (!fitsTimePoint(*seconds)) {
        return std::nullopt;
    }
    return SystemClock::from_time_t(*seconds);
}

} // namespace

std::vector<std::string> startTimeArguments(const std::string& pidList) {
    return {"-p", pidList, "-o", "pid=,lstart="};
}

std::optional<TimePoint> parseStartTime(std::string_view text) {
    const auto parts = splitNonEmpty(text, ' ');
    if (parts.size() != 5 || !indexOfName(kWeekdays, parts[0])) {
        return std::nullopt;
    }
    const auto month = indexOfName(kMonths, parts[1]);
    const auto day = parseSmallNumber(parts[2], 2);
    // Five digits at most: a TimePoint cannot reach further anyway.
    const auto yearText = parts[4];
    auto year = parseSmallNumber(yearText, 5);
    if (!month || !day || !year) {
        return std::nullopt;
    }
    if (yearText.size() == 2) {
        *year += *year >= 70 ? 1900 : 2000;
    }
    if (*year < 1 || *day < 1 || *day > daysInMonth(*month, *year)) {
        return std::nullopt;
    }

    const std::string_view clock = parts[3];
    const size_t firstColon = clock.find(':');
    const size_t secondColon =
        firstColon == std::string_view::npos ? firstColon : clock.find(':', firstColon + 1);
    if (secondColon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto hour = parseSmallNumber(clock.substr(0, firstColon), 2);
    const auto minute =
        parseSmallNumber(clock.substr(firstColon + 1, secondColon - firstColon - 1), 2);
    const auto second = parseSmallNumber(clock.substr(secondColon + 1), 2);
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }

    std::tm fields{};
    fields.tm_year = *year - 1900;
    fields.tm_mon = *month;
    fields.tm_mday = *day;
    fields.tm_hour = *hour;
    fields.tm_min = *minute;
    fields.tm_sec = *second;
    return localTime(fields);
}

StartTimeByPid parseStartTimes(std::string_view output) {
    StartTimeByPid startTimes;
    for (std::string_view line : splitNonEmpty(output, '\n')) {
        // The id (ps pads it with leading blanks), one blank, then the date.
        const size_t idStart = line.find_first_not_of(' ');
        if (idStart == std::string_view::npos) {
            continue;
        }
        const size_t idEnd = line.find(' ', idStart);
        if (idEnd == std::string_view::npos || idEnd + 1 >= line.size()) {
            continue;
        }
        const auto pid = parseInt32(line.substr(idStart, idEnd - idStart));
        if (!pid) {
            continue;
        }
        // A padded one-digit day ("Mar  5") and trailing blanks become single blanks.
        std::string date;
        for (std::string_view piece : splitNonEmpty(line.substr(idEnd + 1), ' ')) {
            if (!date.empty()) {
                date += ' ';
            }
            date += piece;
        }
        if (auto time = parseStartTime(date)) {
            startTimes[*pid] = *time;
        }
    }
    return startTimes;
}

StartTimeByPid lookupStartTimes(const ProcessIdSet& pids, const std::string& ps,
                                double timeoutSeconds, std::stop_token stop) {
    const std::string pidList = joinProcessIds(pids);
    if (pidList.empty()) {
        return {};
    }
    CommandResult result =
        runWithTimeout(ps, startTimeArguments(pidList), EnvironmentOverrides{{"LC_ALL", "C"}},
                       timeoutSeconds, std::move(stop));
    if (!result.succeeded()) {
        return {};
    }
    return parseStartTimes(result.output);
}

} // namespace berthline
