#include "support/Locales.h"

#include "support/TempDir.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <langinfo.h>
#include <memory>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

// setlocale in glibc 2.36 loses the copy of LOCPATH it builds when a test
// switches to a locale made for it; that one libc allocation is not ours.
// Read by LeakSanitizer only in sanitizer builds.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n";
}

namespace berthline::test {

namespace {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restoreVariable(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

// "ISO-8859-1" and "iso88591" name the same character set.
std::string normalised(std::string text) {
    text.erase(
        std::remove_if(text.begin(), text.end(), [](unsigned char c) { return !std::isalnum(c); }),
        text.end());
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// True when the locale switches on and uses `charset`.
bool usable(const LocaleSetting& setting, const std::string& charset) {
    ScopedLocale locale(setting);
    return locale.active() && normalised(::nl_langinfo(CODESET)) == normalised(charset);
}

bool runLocaledef(const std::string& language, const std::string& charset,
                  const std::string& target) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        const std::string input = "-i" + language;
        const std::string map = "-f" + charset;
        ::execl("/usr/bin/localedef", "localedef", "--quiet", input.c_str(), map.c_str(),
                target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // localedef exits 1 for mere warnings while still writing the locale.
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

} // namespace

std::optional<LocaleSetting> findLocale(const std::string& language, const std::string& charset,
                                        std::string* why) {
    static std::mutex lock;
    static std::unique_ptr<TempDir> generated;
    std::lock_guard guard(lock);

    const std::string name = language + "." + charset;
    for (const std::string& candidate : {name, language + "." + normalised(charset)}) {
        LocaleSetting installed{candidate, {}};
        if (usable(installed, charset)) {
            return installed;
        }
    }
    if (!generated) {
        generated = std::make_unique<TempDir>();
    }
    // Made once and tried only then: the C library remembers a locale it
    // failed to find and would not look again.
    LocaleSetting made{name, generated->path().string()};
    if (std::filesystem::exists(generated->path() / name)) {
        return usable(made, charset) ? std::optional<LocaleSetting>(made) : std::nullopt;
    }
    if (::access("/usr/bin/localedef", X_OK) != 0) {
        if (why) {
            *why = "localedef is not installed";
        }
        return std::nullopt;
    }
    if (!runLocaledef(language, charset, (generated->path() / name).string()) ||
        !usable(made, charset)) {
        if (why) {
            *why = "localedef could not make " + name +
                   " (are the locale sources of the locales package installed?)";
        }
        return std::nullopt;
    }
    return made;
}

ScopedLocale::ScopedLocale(const LocaleSetting& setting)
    : _lcAll(environmentValue("LC_ALL"))
    , _locPath(environmentValue("LOCPATH")) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    _previous = current ? current : "C";
    ::setenv("LC_ALL", setting.name.c_str(), 1);
    if (setting.path.empty()) {
        ::unsetenv("LOCPATH");
    } else {
        ::setenv("LOCPATH", setting.path.c_str(), 1);
    }
    _active = std::setlocale(LC_ALL, "") != nullptr;
}

ScopedLocale::~ScopedLocale() {
    restoreVariable("LC_ALL", _lcAll);
    restoreVariable("LOCPATH", _locPath);
    std::setlocale(LC_ALL, _previous.c_str());
}

} // namespace berthline::test
