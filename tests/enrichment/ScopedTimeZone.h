#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace berthline::test {

// Sets TZ for the life of the object and puts the previous value back.
// Tests use POSIX rule strings ("EST5EDT,M3.2.0,M11.1.0"), which need no
// zone database.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone) {
        if (const char* old = std::getenv("TZ")) {
            _previous = old;
        }
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (_previous) {
            ::setenv("TZ", _previous->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> _previous;
};

} // namespace berthline::test
