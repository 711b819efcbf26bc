/*
 * Keeps a small text file of signalled processes that one process appends to and another reads. A
 * writer turns a listed port into a record, formats it as one line and appends it under an
 * exclusive lock, first shrinking the file when it has grown. A reader takes no lock: it parses
 * whatever complete lines it finds and then matches them against a listed port. Both sides check
 * the opened descriptor before using its contents.
 */
#include "scanning/StopRecords.h"

#include "scanning/PosixHandles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>

namespace berthline {

namespace {

// Asks about the open descriptor, not the path, so the answer holds for the very file that is then
// read or written, even if the path is replaced meanwhile.
bool isOurRegularFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// The whole text must be the number: "12x" stops before the end and fails, and so do a leading
// '+', a space and a value too large for the type.
template <typename Number>
bool parseNumber(const std::string& text, Number& value) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

std::int64_t millisecondsOf(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Up to `limit` bytes from the start of `fd`.
std::string readAll(int fd, long limit) {
    std::string text;
    char buffer[4096];
    while (static_cast<long>(text.size()) < limit) {
        // Reading at an explicit offset starts at the first byte wherever the descriptor's own
        // position stands.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // A short read can leave the last chunk straddling the limit, so the excess is cut here.
    if (static_cast<long>(text.size()) > limit) {
        text.resize(static_cast<std::size_t>(limit));
    }
    return text;
}

// For "a\nb" only "a" is tried as a record; a line counts once its newline is there.
std::vector<StopRecord> parseAll(const std::string& text) {
    std::vector<StopRecord> records;
    std::size_t start = 0;
    for (;;) {
        const std::size_t newline = text.find('\n', start);
        if (newline == std::string::npos) {
            break; // an unfinished line: a writer is still at it, or it was cut
        }
        if (auto record = parseStopRecord(text.substr(start, newline - start))) {
            records.push_back(*record);
        }
        start = newline + 1;
    }
    return records;
}

// A write may take only part of the text, so the loop goes on from where it stopped. False can
// therefore still leave a part in the file.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Keeps the recent lines of a file grown past its bound; under the lock.
void compact(int fd, TimePoint now) {
    std::vector<StopRecord> records = parseAll(readAll(fd, StopRecordLimits::kReadBytes));
    const TimePoint cutoff = addSeconds(now, -StopRecordLimits::kKeepSeconds);
    std::erase_if(records, [cutoff](const StopRecord& r) { return r.at < cutoff; });
    // Lines are in append order, so the surplus goes from the front: of 70 records the first 6 are
    // dropped.
    if (records.size() > StopRecordLimits::kKeepLines) {
        records.erase(records.begin(),
                      records.end() - static_cast<std::ptrdiff_t>(StopRecordLimits::kKeepLines));
    }
    std::string kept;
    for (const StopRecord& record : records) {
        kept += formatStopRecord(record);
        kept += '\n';
    }
    // The kept text is built before the file is emptied; if truncating fails, nothing is written
    // and the old lines stay.
    if (::ftruncate(fd, 0) == 0) {
        (void)writeAll(fd, kept); // appended: the file is open with O_APPEND
    }
}

} // namespace

// The folder must also exist and belong to the effective user, otherwise there is no path at all.
std::optional<std::string> stopRecordPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') {
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    std::string path = runtime;
    if (path.back() != '/') {
        path += '/';
    }
    return path + "berthline-stopped";
}

// Start times are rounded down to whole seconds, also before the epoch; an unknown start stays
// empty and is written as "-".
StopRecord stopRecordOf(const ActivePort& entry, TimePoint at) {
    StopRecord record;
    record.at = at;
    record.pid = entry.pid;
    record.port = entry.port;
    if (entry.startTime) {
        record.startSeconds =
            std::chrono::floor<std::chrono::seconds>(entry.startTime->time_since_epoch()).count();
    }
    return record;
}

std::string formatStopRecord(const StopRecord& record) {
    std::ostringstream line;
    line << millisecondsOf(record.at) << ' ' << record.pid << ' ';
    if (record.startSeconds) {
        line << *record.startSeconds;
    } else {
        line << '-';
    }
    line << ' ' << record.port;
    return line.str();
}

std::optional<StopRecord> parseStopRecord(const std::string& line) {
    std::istringstream in(line);
    std::string at, pid, start, port, extra;
    // Exactly four fields: a fifth makes the line malformed.
    if (!(in >> at >> pid >> start >> port) || (in >> extra)) {
        return std::nullopt;
    }
    StopRecord record;
    std::int64_t ms = 0;
    unsigned portNumber = 0;
    // The port is read into a wider type and checked against 1 to 65535 before it is narrowed; a
    // pid of zero or less is refused.
    if (!parseNumber(at, ms) || !parseNumber(pid, record.pid) || record.pid <= 0 ||
        !parseNumber(port, portNumber) || portNumber == 0 || portNumber > 65535) {
        return std::nullopt;
    }
    record.at =
        TimePoint(std::chrono::duration_cast<SystemClock::duration>(std::chrono::milliseconds(ms)));
    record.port = static_cast<std::uint16_t>(portNumber);
    if (start != "-") {
        std::int64_t seconds = 0;
        if (!parseNumber(start, seconds)) {
            return std::nullopt;
        }
        record.startSeconds = seconds;
    }
    return record;
}

// Opened for reading as well because compacting rereads the file, and in append mode so that
// writes land at the end, also after a truncation.
bool appendStopRecord(const std::string& path, const StopRecord& record) {
    Fd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                 0600));
    if (!fd.valid() || !isOurRegularFile(fd.get())) {
        return false;
    }
    // Made by an earlier copy or by hand with a looser mode: ours, so ours
    // to tighten.
    (void)::fchmod(fd.get(), 0600);
    // Waits for another writer to finish. The size is checked only under the lock, since that
    // writer may just have compacted the file.
    if (::flock(fd.get(), LOCK_EX) != 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size > StopRecordLimits::kCompactBytes) {
        compact(fd.get(), record.at);
    }
    // Record and newline go out as one string, so a reader without the lock normally meets a whole
    // line, and skips it if the newline is not there yet.
    const bool written = writeAll(fd.get(), formatStopRecord(record) + '\n');
    (void)::flock(fd.get(), LOCK_UN);
    return written;
}

std::vector<StopRecord> readStopRecords(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid() || !isOurRegularFile(fd.get())) {
        return {};
    }
    return parseAll(readAll(fd.get(), StopRecordLimits::kReadBytes));
}

// The entry goes through the same conversion as the stored records, so both starts are rounded
// alike; the time passed is a filler that is not compared.
bool stoppedByRecord(const std::vector<StopRecord>& records, const ActivePort& entry) {
    const StopRecord wanted = stopRecordOf(entry, TimePoint{});
    return std::any_of(records.begin(), records.end(), [&](const StopRecord& r) {
        if (r.pid != wanted.pid || r.port != wanted.port) {
            return false;
        }
        // Two unknown starts match; a known and an unknown one do not.
        if (!r.startSeconds || !wanted.startSeconds) {
            return r.startSeconds == wanted.startSeconds;
        }
        // Starts of 100 and 101 match, 100 and 102 do not, which keeps a later process with a
        // reused pid from matching.
        return std::llabs(*r.startSeconds - *wanted.startSeconds) <= 1;
    });
}

} // namespace berthline
