/*
 * Keeps settings of four value types in one map behind a mutex, and hands out one process-wide
 * settings object that can be swapped at run time. The base class turns down writes and has no
 * lists, so a read-only source need implement only the plain reads. Readers look a key up under
 * the lock and return a copy, converting between switch and number where that makes sense. Callers
 * get the current object through a shared pointer, so a swap never destroys one still in use.
 */
#include "scanning/Preferences.h"

namespace berthline {

bool Preferences::setBoolValue(const std::string& /*key*/, bool /*value*/) {
    return false;
}

// Takes no lock itself: setBool locks _valuesLock, and a std::mutex must not be locked twice by
// one thread.
bool MemoryPreferences::setBoolValue(const std::string& key, bool value) {
    setBool(key, value);
    return true;
}

std::optional<std::vector<std::string>>
Preferences::stringListValue(const std::string& /*key*/) const {
    return std::nullopt;
}

bool Preferences::setStringListValue(const std::string& /*key*/,
                                     const std::vector<std::string>& /*value*/) {
    return false;
}

std::optional<std::vector<std::string>>
MemoryPreferences::stringListValue(const std::string& key) const {
    std::lock_guard lock(_valuesLock);
    auto it = _values.find(key);
    if (it == _values.end()) {
        return std::nullopt;
    }
    if (const auto* list = std::get_if<std::vector<std::string>>(&it->second)) {
        return *list;
    }
    if (const std::string* text = std::get_if<std::string>(&it->second)) {
        return std::vector<std::string>{*text};
    }
    return std::nullopt;
}

bool MemoryPreferences::setStringListValue(const std::string& key,
                                           const std::vector<std::string>& value) {
    std::lock_guard lock(_valuesLock);
    // Erasing makes a later read absent instead of an empty list, so callers see a key that was
    // never set.
    if (value.empty()) {
        _values.erase(key);
    } else {
        _values[key] = value;
    }
    return true;
}

std::optional<bool> MemoryPreferences::boolValue(const std::string& key) const {
    std::lock_guard lock(_valuesLock);
    auto it = _values.find(key);
    if (it == _values.end()) {
        return std::nullopt;
    }
    if (const bool* b = std::get_if<bool>(&it->second)) {
        return *b;
    }
    // A number reads as a switch: 0.0 is false, and 0.5 or 1.0 is true.
    if (const double* d = std::get_if<double>(&it->second)) {
        return *d != 0.0;
    }
    return std::nullopt;
}

std::optional<double> MemoryPreferences::doubleValue(const std::string& key) const {
    std::lock_guard lock(_valuesLock);
    auto it = _values.find(key);
    if (it == _values.end()) {
        return std::nullopt;
    }
    if (const double* d = std::get_if<double>(&it->second)) {
        return *d;
    }
    if (const bool* b = std::get_if<bool>(&it->second)) {
        return *b ? 1.0 : 0.0;
    }
    return std::nullopt;
}

std::optional<std::string> MemoryPreferences::stringValue(const std::string& key) const {
    std::lock_guard lock(_valuesLock);
    auto it = _values.find(key);
    if (it == _values.end()) {
        return std::nullopt;
    }
    if (const std::string* text = std::get_if<std::string>(&it->second)) {
        return *text;
    }
    return std::nullopt;
}

void MemoryPreferences::setBool(const std::string& key, bool value) {
    std::lock_guard lock(_valuesLock);
    // Assigning to the variant replaces the old type too: after setDouble and then setBool on one
    // key, only the bool remains.
    _values[key] = value;
}

void MemoryPreferences::setDouble(const std::string& key, double value) {
    std::lock_guard lock(_valuesLock);
    _values[key] = value;
}

void MemoryPreferences::setString(const std::string& key, std::string value) {
    std::lock_guard lock(_valuesLock);
    _values[key] = std::move(value);
}

void MemoryPreferences::remove(const std::string& key) {
    std::lock_guard lock(_valuesLock);
    _values.erase(key);
}

namespace {
std::mutex gPreferencesLock;
// A function-local static is built on first use, so code running during static initialization
// already finds an object. The reference is to be used only while gPreferencesLock is held.
std::shared_ptr<Preferences>& currentPreferences() {
    static std::shared_ptr<Preferences> prefs = std::make_shared<MemoryPreferences>();
    return prefs;
}
} // namespace

std::shared_ptr<Preferences> preferences() {
    std::lock_guard lock(gPreferencesLock);
    return currentPreferences();
}

void setPreferences(std::shared_ptr<Preferences> prefs) {
    if (!prefs) {
        prefs = std::make_shared<MemoryPreferences>();
    }
    std::lock_guard lock(gPreferencesLock);
    // The old object may be destroyed right here with the lock held, so a Preferences destructor
    // must not call preferences().
    currentPreferences() = std::move(prefs);
}

bool debugLoggingEnabled() {
    return preferences()->boolValue(PreferenceKeys::debugLogging).value_or(false);
}

} // namespace berthline
