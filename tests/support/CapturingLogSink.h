#pragma once

#include "base/Logger.h"
#include "base/Preferences.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace berthline::test {

// Keeps every log line in memory so tests can look at them.
class CapturingLogSink final : public LogSink {
public:
    void write(const LogRecord& record) override;
    std::vector<LogRecord> records() const;
    // Messages of one category (and level), in order.
    std::vector<std::string> messages(const std::string& category) const;
    std::vector<std::string> messages(const std::string& category, LogLevel level) const;
    bool contains(const std::string& category, LogLevel level, const std::string& message) const;
    void clear();

private:
    mutable std::mutex _recordsLock;
    std::vector<LogRecord> _records;
};

// Installs a capturing sink and fresh in-memory preferences for the life of a
// test, and restores the defaults afterwards.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    CapturingLogSink& sink() { return *_sink; }
    MemoryPreferences& prefs() { return *_prefs; }
    void setDebugLogging(bool on) { _prefs->setBool(PreferenceKeys::debugLogging, on); }

private:
    std::shared_ptr<CapturingLogSink> _sink;
    std::shared_ptr<MemoryPreferences> _prefs;
};

} // namespace berthline::test
