#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace berthline {

// The user's settings as the core sees them. The application backs this with
// its settings file; tests use MemoryPreferences. Every read sees the current
// settings: a value may be kept only while its source is known unchanged.
class Preferences {
public:
    virtual ~Preferences() = default;
    // A list of texts; one text reads as a list of one. Anything else is
    // absent.
    virtual std::optional<std::vector<std::string>> stringListValue(const std::string& key) const;
    // Stores a list the user edits in the app or on the command line (an
    // empty one removes the key); false when these settings cannot be
    // written.
    virtual bool setStringListValue(const std::string& key, const std::vector<std::string>& value);
    virtual std::optional<bool> boolValue(const std::string& key) const = 0;
    virtual std::optional<double> doubleValue(const std::string& key) const = 0;
    virtual std::optional<std::string> stringValue(const std::string& key) const = 0;
    // Stores a switch the user flips in the app (the tray menu's check
    // marks); false when these settings cannot be written.
    virtual bool setBoolValue(const std::string& key, bool value);
};

// Keys of the settings the program reads.
namespace PreferenceKeys {
inline constexpr const char* appearance = "appearance";
inline constexpr const char* debugLogging = "debugLogging";
inline constexpr const char* notifyOnStart = "notifyOnStart";
inline constexpr const char* notifyOnStop = "notifyOnStop";
inline constexpr const char* refreshInterval = "refreshInterval";
inline constexpr const char* scanSource = "scanSource";
inline constexpr const char* hiddenServers = "hiddenServers";
} // namespace PreferenceKeys

// Settings held in memory: the default until the application installs its own,
// and what tests use.
class MemoryPreferences final : public Preferences {
public:
    std::optional<bool> boolValue(const std::string& key) const override;
    std::optional<double> doubleValue(const std::string& key) const override;
    // Text only: a bool or a number reads as absent.
    std::optional<std::string> stringValue(const std::string& key) const override;
    bool setBoolValue(const std::string& key, bool value) override;
    std::optional<std::vector<std::string>> stringListValue(const std::string& key) const override;
    bool setStringListValue(const std::string& key, const std::vector<std::string>& value) override;

    void setBool(const std::string& key, bool value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, std::string value);
    void remove(const std::string& key);

private:
    mutable std::mutex _valuesLock;
    std::map<std::string, std::variant<bool, double, std::string, std::vector<std::string>>>
        _values;
};

// The process-wide preferences. Never null.
std::shared_ptr<Preferences> preferences();
// Replaces them; nullptr restores an empty in-memory set.
void setPreferences(std::shared_ptr<Preferences> prefs);

// `debugLogging`, read afresh; absent means false.
bool debugLoggingEnabled();

} // namespace berthline
