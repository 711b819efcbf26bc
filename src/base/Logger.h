#pragma once

#include <memory>
#include <string>

namespace berthline {

enum class LogLevel { Debug, Info, Error };

struct LogRecord {
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::Info;
    std::string message;
};

// Where log lines end up. The default sink writes to the systemd journal and
// falls back to standard error when no journal is reachable.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

// Replaces the process-wide sink; nullptr restores the journal sink.
void setLogSink(std::shared_ptr<LogSink> sink);

// The subsystem every line carries: the desktop application id when the app
// has one, otherwise the fallback name.
inline constexpr const char* kFallbackLogSubsystem = "Quaymark";
void setLogSubsystem(std::string subsystem);
std::string logSubsystem();

// A logger handle for one category. Formats are printf-style. Debug lines are
// written only while the `debugLogging` setting is true, read at each line.
class Logger {
public:
    explicit Logger(std::string category);

    // The four process-wide handles, created on first use.
    static const Logger& scanner();
    static const Logger& store();
    static const Logger& lifecycle();
    static const Logger& shell();

    const std::string& category() const { return _category; }

    void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    std::string _category;
};

} // namespace berthline
