#pragma once

#include <optional>
#include <string>

namespace berthline::test {

// A locale a test can switch to: its name and, for one generated for the
// tests, the folder it lives in (LOCPATH).
struct LocaleSetting {
    std::string name;
    std::string path; // empty for an installed locale
};

// `language` (such as "en_US") in `charset` (such as "ISO-8859-1"): an
// installed one when there is one, else one generated with localedef into a
// folder that lasts as long as the test program. Nothing when neither works,
// with the reason in `why`.
std::optional<LocaleSetting> findLocale(const std::string& language, const std::string& charset,
                                        std::string* why = nullptr);

// Switches the test process (LC_ALL, LOCPATH and the C library's own locale)
// and every command it starts to `setting`; puts everything back when it goes.
class ScopedLocale {
public:
    explicit ScopedLocale(const LocaleSetting& setting);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    // True when the C library accepted the locale.
    bool active() const { return _active; }

private:
    std::optional<std::string> _lcAll;
    std::optional<std::string> _locPath;
    std::string _previous;
    bool _active = false;
};

} // namespace berthline::test
