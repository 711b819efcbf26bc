/*
 * Covers the stop records from text line to match: formatting and parsing one line, appending to
 * and reading back the file, trimming it, and deciding whether a listed port belongs to a recorded
 * process. The file tests each work in their own temporary folder and judge the result by the
 * records read back, the raw contents and the permission bits. Times derive from one fixed instant
 * instead of the clock, so ages and expected lines are the same on every run.
 */
#include "scanning/StopRecords.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace berthline;
using namespace berthline::test;

namespace {

const TimePoint kNow = SystemClock::from_time_t(1'800'000'000);

StopRecord record(std::int32_t pid, std::uint16_t port, std::optional<std::int64_t> start,
                  TimePoint at = kNow) {
    StopRecord r;
    r.at = at;
    r.pid = pid;
    r.port = port;
    r.startSeconds = start;
    return r;
}

// Uses lstat, so a symlink would report its own mode and not its target's. The mask drops the file
// type bits, leaving a value that compares directly with 0600.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(StopRecords, LinesRoundTripAndBadOnesAreSkipped) {
    for (const StopRecord& r :
         {record(4711, 3000, 1'799'999'000), record(1, 65535, std::nullopt)}) {
        EXPECT_EQ(parseStopRecord(formatStopRecord(r)), r) << formatStopRecord(r);
    }
    // The time of the stop is written in milliseconds, so 1'800'000'000 s becomes 1800000000000,
    // while the process start stays in whole seconds. The port comes last.
    EXPECT_EQ(formatStopRecord(record(4711, 3000, 1'799'999'000)),
              "1800000000000 4711 1799999000 3000");
    // Each line breaks one rule: missing fields, a time that is no number, a pid of 0, below 0 or
    // too large for 32 bits, a port of 0 or above 65535, a start that is no whole number, or text
    // after the port.
    for (const char* bad : {"", "1800000000000 4711 - ", "abc 4711 - 3000", "1 0 - 3000",
                            "1 -5 - 3000", "1 4711 - 0", "1 4711 - 70000", "1 4711 x 3000",
                            "1 4711 - 3000 more", "1 4711 12.5 3000", "1 99999999999 - 3000"}) {
        EXPECT_FALSE(parseStopRecord(bad)) << bad;
    }
}

TEST(StopRecords, AppendMakesAPrivateFileAndReadsBack) {
    TempDir dir;
    const auto file = dir.path() / "berthline-stopped";
    // With the mask cleared, the 0600 checked below has to come from the append itself and not
    // from the umask the test happens to run under.
    const mode_t oldMask = ::umask(0);
    EXPECT_TRUE(appendStopRecord(file.string(), record(10, 3000, 5)));
    ::umask(oldMask);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(appendStopRecord(file.string(), record(11, 3001, std::nullopt)));
    EXPECT_EQ(readStopRecords(file.string()),
              (std::vector<StopRecord>{record(10, 3000, 5), record(11, 3001, std::nullopt)}));

    // Loosened by hand: tightened again at the next append.
    ::chmod(file.c_str(), 0666);
    EXPECT_TRUE(appendStopRecord(file.string(), record(12, 3002, 6)));
    EXPECT_EQ(modeOf(file), 0600u);

    // A line a writer has not finished, and rubbish, are skipped.
    std::ofstream(file, std::ios::app) << "junk\n1800000000000 13 - 30";
    // The three are pids 10, 11 and 12. The last line would parse as port 30, but it has no
    // newline, so it may be the start of a longer number and must not count.
    EXPECT_EQ(readStopRecords(file.string()).size(), 3u);
}

TEST(StopRecords, GrowsNoFurtherThanItsBound) {
    TempDir dir;
    const auto file = dir.path() / "berthline-stopped";
    // Old lines first, then recent ones, past the size that starts a trim.
    for (int i = 0; contents(file).size() <= StopRecordLimits::kCompactBytes; ++i) {
        const TimePoint at = addSeconds(kNow, i < 100 ? -3600 : -10);
        ASSERT_TRUE(appendStopRecord(file.string(), record(1000 + i, 3000, i, at)));
    }
    ASSERT_TRUE(appendStopRecord(file.string(), record(99, 4000, 1, kNow)));
    const std::vector<StopRecord> kept = readStopRecords(file.string());
    // The trim keeps kKeepLines of the earlier lines, and the new record comes on top of them as
    // the last line.
    ASSERT_EQ(kept.size(), StopRecordLimits::kKeepLines + 1);
    EXPECT_EQ(kept.back(), record(99, 4000, 1, kNow));
    for (const StopRecord& r : kept) {
        EXPECT_GE(r.at, addSeconds(kNow, -StopRecordLimits::kKeepSeconds));
    }
    EXPECT_LT(contents(file).size(), StopRecordLimits::kCompactBytes);
}

// Only a regular file of our own is read or written: not what a symlink
// points at, not a folder, not a fifo (which would block a reader), not a
// file of another user.
TEST(StopRecords, LeavesAnythingButOurOwnFileAlone) {
    TempDir dir;
    const auto target = dir.writeFile("target", "1800000000000 10 - 3000\n");
    const auto link = dir.path() / "link";
    std::filesystem::create_symlink(target, link);
    EXPECT_FALSE(appendStopRecord(link.string(), record(11, 3001, 1)));
    EXPECT_TRUE(readStopRecords(link.string()).empty());
    // A refused append must also leave the link's target as it was, which the return value alone
    // would not show.
    EXPECT_EQ(contents(target), "1800000000000 10 - 3000\n");

    const auto folder = dir.makeDir("folder");
    EXPECT_FALSE(appendStopRecord(folder.string(), record(11, 3001, 1)));
    EXPECT_TRUE(readStopRecords(folder.string()).empty());

    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(readStopRecords(fifo.string()).empty());
    // A plain open of a fifo for writing waits for a reader, and there is none here, so the append
    // must refuse without blocking.
    EXPECT_FALSE(appendStopRecord(fifo.string(), record(11, 3001, 1)));

    EXPECT_TRUE(readStopRecords((dir.path() / "absent").string()).empty());

    // Giving a file to another user takes root, so this part runs only then.
    if (::geteuid() == 0) {
        const auto stranger = dir.writeFile("stranger", "1800000000000 10 - 3000\n");
        ASSERT_EQ(::chown(stranger.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(readStopRecords(stranger.string()).empty());
        EXPECT_FALSE(appendStopRecord(stranger.string(), record(11, 3001, 1)));
        EXPECT_EQ(contents(stranger), "1800000000000 10 - 3000\n");
    }
}

TEST(StopRecords, MatchesTheSameProcessOnTheSamePort) {
    const std::vector<StopRecord> records{record(4711, 3000, 1000),
                                          record(4712, 4000, std::nullopt)};
    auto entry = [](std::int32_t pid, std::uint16_t port, std::optional<std::int64_t> start) {
        ActivePort e;
        e.pid = pid;
        e.port = port;
        if (start) {
            // The extra 400 ms gives the entry a fraction of a second, which a record in whole
            // seconds cannot hold, so the match needs some tolerance.
            e.startTime = SystemClock::from_time_t(*start) + std::chrono::milliseconds(400);
        }
        return e;
    };
    struct Case {
        ActivePort entry;
        bool stopped;
    };
    // Against the recorded start of 1000, entries at 999.4 and 1001.4 s still match, but 1003.4 s
    // is taken as a later process that reused the pid. A start known on one side only never
    // matches; missing on both sides, pid and port decide.
    const Case cases[] = {
        {entry(4711, 3000, 1000), true},          {entry(4711, 3000, 1001), true},
        {entry(4711, 3000, 999), true},           {entry(4711, 3000, 1003), false},
        {entry(4711, 3001, 1000), false},         {entry(4710, 3000, 1000), false},
        {entry(4711, 3000, std::nullopt), false}, {entry(4712, 4000, std::nullopt), true},
        {entry(4712, 4000, 1000), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stoppedByRecord(records, c.entry), c.stopped)
            << c.entry.pid << " " << c.entry.port;
    }
}

TEST(StopRecords, LivesOnlyInThePrivateRuntimeFolder) {
    TempDir dir;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied into a string because the setenv calls below may invalidate the pointer getenv
    // returned.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(stopRecordPath(), (dir.path() / "berthline-stopped").string());
    // An empty, a relative and a nonexistent folder each give no path, the same as an unset
    // variable.
    for (const char* bad : {"", "relative/run", "/nonexistent-berthline-runtime"}) {
        ::setenv("XDG_RUNTIME_DIR", bad, 1);
        EXPECT_FALSE(stopRecordPath()) << bad;
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(stopRecordPath());
    if (saved) {
        ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    }
}

} // namespace
