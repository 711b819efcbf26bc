#include "scanning/Preferences.h"

namespace berthline {

std::optional<bool> MemoryPreferences::boolValue(const std::string& key) const {
    std::lock_guard lock(_valuesLock);
    auto it = _values.find(key);
    if (it == _values.end()) {
        return std::nullopt;
    }
    if (const bool* b = std::get_if<bool>(&it->second)) {
        return *b;
    }
    return std::get<double>(it->second) != 0.0;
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
    return std::get<bool>(it->second) ? 1.0 : 0.0;
}

void MemoryPreferences::setBool(const std::string& key, bool value) {
    std::lock_guard lock(_valuesLock);
    _values[key] = value;
}

void MemoryPreferences::setDouble(const std::string& key, double value) {
    std::lock_guard lock(_valuesLock);
    _values[key] = value;
}

void MemoryPreferences::remove(const std::string& key) {
    std::lock_guard lock(_valuesLock);
    _values.erase(key);
}

namespace {
std::mutex gPreferencesLock;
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
    currentPreferences() = std::move(prefs);
}

bool debugLoggingEnabled() {
    return preferences()->boolValue(PreferenceKeys::debugLogging).value_or(false);
}

} // namespace berthline
