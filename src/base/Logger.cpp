/*
 * Formats printf-style log calls into records and hands them to one process-wide sink. A Logger
 * method turns its arguments into text through formatV, then emit adds the subsystem, category and
 * level and calls the sink's write. The sink and the subsystem are shared by all threads, and
 * gLogLock guards both. The sink starts out as a journal sink and can be replaced at run time with
 * setLogSink.
 */
#include "base/Logger.h"

#include "base/JournalSink.h"
#include "base/Preferences.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>
#include <vector>

namespace berthline {

namespace {

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Error:
        return "error";
    }
    // Reached only by a value outside the enumerators. Without a default case the compiler can
    // warn when a new level has no name here.
    return "info";
}

int journalPriority(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return LOG_DEBUG;
    case LogLevel::Info:
        return LOG_INFO;
    case LogLevel::Error:
        return LOG_ERR;
    }
    return LOG_INFO;
}

// Journal first; standard error when the journal socket is not there (in a
// container, under CI, or on a system without systemd).
class JournalSink final : public LogSink {
public:
    explicit JournalSink(JournalFallback fallback)
        : _fallback(fallback) {}

    void write(const LogRecord& r) override {
        // sd_journal_send reports success when no journal listens at all, so
        // look for its socket first.
        if (::access(kJournalSocket, W_OK) == 0 && sendToJournal(r)) {
            return;
        }
        // Also reached when the socket is there but the send failed, so the line still goes to
        // standard error unless the fallback is Drop.
        if (_fallback == JournalFallback::Drop) {
            return;
        }
        std::string line = "berthline[" + r.subsystem + ":" + r.category + "] " +
                           levelName(r.level) + ": " + r.message + "\n";
        // One write per line so that lines from several threads do not interleave.
        ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
        (void)ignored;
    }

private:
    JournalFallback _fallback;
    static constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

    static bool sendToJournal(const LogRecord& r) {
        // The message is passed as an argument to %s, so percent signs in it are not read as
        // formats. The closing nullptr ends the variable argument list.
        int rc =
            sd_journal_send("MESSAGE=%s", r.message.c_str(), "PRIORITY=%i",
                            journalPriority(r.level), "SYSLOG_IDENTIFIER=berthline", "SUBSYSTEM=%s",
                            r.subsystem.c_str(), "CATEGORY=%s", r.category.c_str(), nullptr);
        return rc >= 0;
    }
};

// Guards currentSink() and currentSubsystem(). Both return references, so a caller must hold the
// lock for as long as it uses the result.
std::mutex gLogLock;

// The logging state is never destroyed: a thread left waiting on a folder
// that stopped answering may still log after the program has begun to exit.
std::shared_ptr<LogSink>& currentSink() {
    static auto* sink =
        new std::shared_ptr<LogSink>(makeJournalSink(JournalFallback::StandardError));
    return *sink;
}

std::string& currentSubsystem() {
    static auto* subsystem = new std::string(kFallbackLogSubsystem);
    return *subsystem;
}

// Tries a stack buffer first and allocates only for long text. vsnprintf returns the length
// without the terminator, so 511 characters still fit in the 512 bytes, while 512 need a heap
// buffer of 513. A formatting error gives an empty message.
std::string formatV(const char* format, va_list args) {
    va_list copy;
    // The first pass uses up the list it reads, so it works on a copy and leaves args for a second
    // pass.
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        return {};
    }
    if (static_cast<size_t>(n) < sizeof small) {
        return std::string(small, static_cast<size_t>(n));
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

// Copies the sink pointer and the subsystem under the lock but writes without it, so a slow sink
// does not hold up other threads at the lock. The copied pointer keeps the sink alive if
// setLogSink replaces it meanwhile. A sink's write can therefore run on several threads at once.
void emit(const std::string& category, LogLevel level, std::string message) {
    std::shared_ptr<LogSink> sink;
    LogRecord record;
    {
        std::lock_guard lock(gLogLock);
        sink = currentSink();
        record.subsystem = currentSubsystem();
    }
    record.category = category;
    record.level = level;
    record.message = std::move(message);
    sink->write(record);
}

} // namespace

void setLogSink(std::shared_ptr<LogSink> sink) {
    if (!sink) {
        sink = makeJournalSink(JournalFallback::StandardError);
    }
    std::lock_guard lock(gLogLock);
    currentSink() = std::move(sink);
}

std::shared_ptr<LogSink> makeJournalSink(JournalFallback fallback) {
    return std::make_shared<JournalSink>(fallback);
}

void setLogSubsystem(std::string subsystem) {
    std::lock_guard lock(gLogLock);
    currentSubsystem() =
        subsystem.empty() ? std::string(kFallbackLogSubsystem) : std::move(subsystem);
}

std::string logSubsystem() {
    std::lock_guard lock(gLogLock);
    return currentSubsystem();
}

Logger::Logger(std::string category)
    : _category(std::move(category)) {}

const Logger& Logger::scanner() {
    static const auto* logger = new Logger("scanner");
    return *logger;
}
const Logger& Logger::store() {
    static const auto* logger = new Logger("store");
    return *logger;
}
const Logger& Logger::lifecycle() {
    static const auto* logger = new Logger("lifecycle");
    return *logger;
}
const Logger& Logger::shell() {
    static const auto* logger = new Logger("shell");
    return *logger;
}

void Logger::debug(const char* format, ...) const {
    // Checked before formatting, so a silenced debug line costs no text building.
    if (!debugLoggingEnabled()) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string message = formatV(format, args);
    va_end(args);
    emit(_category, LogLevel::Debug, std::move(message));
}

void Logger::info(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    std::string message = formatV(format, args);
    va_end(args);
    emit(_category, LogLevel::Info, std::move(message));
}

void Logger::error(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    std::string message = formatV(format, args);
    va_end(args);
    emit(_category, LogLevel::Error, std::move(message));
}

} // namespace berthline
