/*
 * Collects log records under a mutex and hands out copies, so a test can look at them while other
 * threads go on logging. LogCapture installs such a sink together with in-memory preferences, and
 * its destructor takes both out again.
 */
#include "support/CapturingLogSink.h"

namespace berthline::test {

void CapturingLogSink::write(const LogRecord& record) {
    std::lock_guard lock(_recordsLock);
    _records.push_back(record);
}

std::vector<LogRecord> CapturingLogSink::records() const {
    std::lock_guard lock(_recordsLock);
    return _records;
}

std::vector<std::string> CapturingLogSink::messages(const std::string& category) const {
    std::lock_guard lock(_recordsLock);
    std::vector<std::string> out;
    for (const auto& r : _records) {
        if (r.category == category) {
            out.push_back(r.message);
        }
    }
    return out;
}

std::vector<std::string> CapturingLogSink::messages(const std::string& category,
                                                    LogLevel level) const {
    std::lock_guard lock(_recordsLock);
    std::vector<std::string> out;
    for (const auto& r : _records) {
        if (r.category == category && r.level == level) {
            out.push_back(r.message);
        }
    }
    return out;
}

bool CapturingLogSink::contains(const std::string& category, LogLevel level,
                                const std::string& message) const {
    // The whole text must match, not a part of it. The lock is taken inside messages, so it must
    // not be held here: std::mutex is not recursive.
    for (const auto& m : messages(category, level)) {
        if (m == message) {
            return true;
        }
    }
    return false;
}

void CapturingLogSink::clear() {
    std::lock_guard lock(_recordsLock);
    _records.clear();
}

LogCapture::LogCapture()
    : _sink(std::make_shared<CapturingLogSink>())
    , _prefs(std::make_shared<MemoryPreferences>()) {
    setLogSink(_sink);
    setPreferences(_prefs);
}

LogCapture::~LogCapture() {
    // The constructor saves nothing, so null is set here instead of an earlier sink, and captures
    // do not nest.
    setLogSink(nullptr);
    setPreferences(nullptr);
}

} // namespace berthline::test
