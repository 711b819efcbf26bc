/*
 * Checks the reading of process facts from /proc, first the text parsers and then the functions
 * that walk the file system. The parsers get tables of good and malformed text and must answer
 * nullopt for whatever they cannot read exactly. The later tests start a real listener and follow
 * it from the socket table to its inode, from the inode to the holding process and descriptor, and
 * from the pid to name, folder and start time. Where a real process cannot show a case, a made-up
 * proc folder is passed in.
 */
#include "scanning/ProcessFacts.h"

#include "scanning/SocketTable.h"
#include "support/CaseName.h"
#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace berthline;

namespace {

namespace fs = std::filesystem;

struct LinkCase {
    const char* name;
    std::string target;
    std::optional<std::uint64_t> inode;
};

// The inode must be plain decimal digits between the exact prefix and the closing bracket.
// 18446744073709551615 is the largest 64-bit unsigned value and is accepted; one more must be
// refused, not wrapped to 0.
const std::vector<LinkCase> kLinkCases = {
    {"socket", "socket:[262]", 262},
    {"largest inode", "socket:[18446744073709551615]", 18446744073709551615ull},
    {"inode past 64 bits", "socket:[18446744073709551616]", std::nullopt},
    {"empty inode", "socket:[]", std::nullopt},
    {"letters in the inode", "socket:[12a]", std::nullopt},
    {"sign in the inode", "socket:[+12]", std::nullopt},
    {"no closing bracket", "socket:[123", std::nullopt},
    {"pipe", "pipe:[123]", std::nullopt},
    {"anonymous inode", "anon_inode:[eventpoll]", std::nullopt},
    {"file", "/dev/null", std::nullopt},
    {"empty", "", std::nullopt},
};

class SocketLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SocketLinkTest, ReadsTheInode) {
    EXPECT_EQ(parseSocketLink(GetParam().target), GetParam().inode);
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketLinkTest, ::testing::ValuesIn(kLinkCases), test::CaseName{});

// Fields 3 to 21 of a stat line, then the start time and a few more.
const std::string kMiddle = "S 1 100 100 0 -1 4194560 500 0 0 0 12 3 0 0 20 0 1 0 ";
// It starts with a blank so that the number placed before it ends cleanly: "123456" plus this text
// leaves 123456 as field 22, the start time. Rows that omit it test a line that stops right there.
const std::string kTail = " 10000 200 18446744073709551615 1 1 0 0 0 0 0 0 0 17 1 0 0\n";

struct StatCase {
    const char* name;
    std::string text;
    std::optional<ProcStat> stat;
};

// A name may itself hold blanks and parentheses, so it runs from the first opening to the last
// closing parenthesis, and fields are counted only after that. In "13 (a) b (c)) S 1 ..." the name
// is "a) b (c)"; stopping at the first closing one would give "a" and shift all later fields. The
// strings above are defined earlier in this same source, which guarantees that they are
// initialised before this table uses them.
const std::vector<StatCase> kStatCases = {
    {"plain name", "4711 (node) " + kMiddle + "123456" + kTail, ProcStat{"node", 123456}},
    {"fifteen-character name", "9 (python3.12-dev) " + kMiddle + "7" + kTail,
     ProcStat{"python3.12-dev", 7}},
    {"blanks in the name", "12 (Web Content) " + kMiddle + "88" + kTail,
     ProcStat{"Web Content", 88}},
    {"parentheses in the name", "13 (a) b (c)) " + kMiddle + "99" + kTail,
     ProcStat{"a) b (c)", 99}},
    {"a name that imitates fields", "14 (x) S 1 2 3) " + kMiddle + "5" + kTail,
     ProcStat{"x) S 1 2 3", 5}},
    {"empty name", "15 () " + kMiddle + "6" + kTail, ProcStat{"", 6}},
    {"start time is the last field", "16 (short) " + kMiddle + "42", ProcStat{"short", 42}},
    {"no opening parenthesis", "17 node) " + kMiddle + "1" + kTail, std::nullopt},
    {"no closing parenthesis", "18 (node " + kMiddle + "1" + kTail, std::nullopt},
    {"parentheses the wrong way round", "19 )node( " + kMiddle + "1" + kTail, std::nullopt},
    {"too few fields", "20 (node) S 1 100 100", std::nullopt},
    {"start time not a number", "21 (node) " + kMiddle + "12x" + kTail, std::nullopt},
    {"start time negative", "22 (node) " + kMiddle + "-5" + kTail, std::nullopt},
    {"empty text", "", std::nullopt},
};

class ProcStatTest : public ::testing::TestWithParam<StatCase> {};

TEST_P(ProcStatTest, ReadsNameAndStartTicks) {
    EXPECT_EQ(parseProcStat(GetParam().text), GetParam().stat);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcStatTest, ::testing::ValuesIn(kStatCases), test::CaseName{});

struct BootCase {
    const char* name;
    std::string text;
    std::optional<long long> bootTime;
};

// The key counts only at the start of a line, which is why "xbtime 5" gives nothing. A value that
// is a number but negative or out of reach is refused just like text.
const std::vector<BootCase> kBootCases = {
    {"among the other lines",
     "cpu  10 0 20 3000 0 0 0 0 0 0\nintr 1 2 3\nctxt 99\nbtime 1797392767\nprocesses 7\n",
     1797392767},
    {"last line without newline", "cpu  1 2 3\nbtime 1700000000", 1700000000},
    {"missing", "cpu  1 2 3\nctxt 9\n", std::nullopt},
    {"not a number", "btime soon\n", std::nullopt},
    {"negative", "btime -5\n", std::nullopt},
    {"key inside another line is not it", "xbtime 5\n", std::nullopt},
    {"absurdly far", "btime 99999999999999\n", std::nullopt},
};

class BootTimeTest : public ::testing::TestWithParam<BootCase> {};

TEST_P(BootTimeTest, ReadsBtime) {
    EXPECT_EQ(parseBootTime(GetParam().text), GetParam().bootTime);
}

INSTANTIATE_TEST_SUITE_P(Cases, BootTimeTest, ::testing::ValuesIn(kBootCases), test::CaseName{});

TEST(StartTimeFromTicks, AddsTicksToTheBootTime) {
    const auto t = startTimeFromTicks(1'700'000'000, 12'345, 100);
    // 12345 ticks at 100 per second are 123.45 seconds, so the result is 1700000000 s plus 123450
    // ms. The fraction must survive the division.
    ASSERT_TRUE(t);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(t->time_since_epoch()).count(),
              1'700'000'123'450);
    // Three inputs with no usable answer: a tick rate of zero would divide by zero, a boot time
    // before the epoch is refused, and the largest tick count, about 1.8e17 seconds, must not
    // overflow into a plausible date.
    EXPECT_FALSE(startTimeFromTicks(1'700'000'000, 1, 0));
    EXPECT_FALSE(startTimeFromTicks(-1, 1, 100));
    EXPECT_FALSE(startTimeFromTicks(1'700'000'000, UINT64_MAX, 100));
}

// The real /proc: a listener started in a known folder is found as the
// holder of its socket, with its name, folder and a start time inside the
// window in which it was started (the boot time is whole seconds, so the
// window widens by one second).
TEST(ProcessFactsRead, FindsAListenerAndItsFacts) {
    test::TempDir dir;
    const fs::path folder = dir.makeDir("served here");
    // Taken before the start, and its partner after it, so the two readings enclose the real start
    // time.
    const TimePoint before = SystemClock::now();
    auto listener = test::startListener(folder);
    ASSERT_TRUE(listener);
    const TimePoint after = SystemClock::now();

    const SocketTable table = readListeningSocketTable();
    ASSERT_FALSE(table.error) << *table.error;
    std::unordered_set<std::uint64_t> inodes;
    for (const ListeningSocket& socket : table.sockets) {
        if (socket.port == listener->port) {
            inodes.insert(socket.inode);
        }
    }
    // Exactly one listening socket may have this port; with more, the holder checks below could
    // not tell which one they found.
    ASSERT_EQ(inodes.size(), 1u);

    const std::vector<SocketHolder> holders = findSocketHolders(inodes);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, listener->process.pid());
    EXPECT_EQ(holders[0].inode, *inodes.begin());
    // The descriptor is the socket itself (its number depends on what the
    // test runner leaves open to its children).
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(holders[0].pid) + "/fd/" +
                               std::to_string(holders[0].fd)),
              "socket:[" + std::to_string(*inodes.begin()) + "]");

    const auto bootTime = readBootTime();
    ASSERT_TRUE(bootTime);
    const auto facts = readProcessFacts(listener->process.pid(), bootTime);
    ASSERT_TRUE(facts);
    // The kernel keeps at most 15 characters of a program name in the stat line, so the expected
    // file name is cut to the same length.
    EXPECT_EQ(facts->comm, test::listenerProgram().filename().string().substr(0, 15));
    EXPECT_EQ(facts->workingDirectory, folder.string());
    ASSERT_TRUE(facts->startTime);
    EXPECT_GE(*facts->startTime, before - std::chrono::seconds(1));
    EXPECT_LE(*facts->startTime, after + std::chrono::seconds(1));

    // A holder is confirmed only if pid, descriptor and inode still fit together. Changing the
    // inode or the descriptor by one must break the match, as happens when a descriptor number is
    // closed and reused.
    EXPECT_TRUE(stillHoldsSocket(holders[0]));
    EXPECT_FALSE(stillHoldsSocket({holders[0].pid, holders[0].fd, holders[0].inode + 1}));
    EXPECT_FALSE(stillHoldsSocket({holders[0].pid, holders[0].fd + 1, holders[0].inode}));

    // Gone: no facts, and no holder for its socket.
    listener->process.stop();
    // The same holder and inode set as before are asked again, so the changed answers can only
    // come from the listener having ended.
    EXPECT_FALSE(stillHoldsSocket(holders[0]));
    EXPECT_FALSE(readProcessFacts(listener->process.pid(), bootTime));
    EXPECT_TRUE(findSocketHolders(inodes).empty());
}

// A process whose working directory was removed: the kernel's link text,
// as lsof prints it too.
TEST(ProcessFactsRead, ReportsADeletedWorkingDirectory) {
    test::TempDir dir;
    const fs::path folder = dir.makeDir("gone");
    auto listener = test::startListener(folder);
    ASSERT_TRUE(listener);
    // Linux allows an empty directory to be removed while a process still has it as its working
    // directory, so the listener keeps running.
    fs::remove(folder);
    // Without a boot time the start ticks cannot be turned into a date. The other facts must still
    // arrive, with only the start time left empty.
    const auto facts = readProcessFacts(listener->process.pid(), std::nullopt);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->workingDirectory, folder.string() + " (deleted)");
    EXPECT_FALSE(facts->startTime);
}

// A program named in Latin-1: its name arrives as text, the bad byte as
// U+FFFD, like the names of the tool-based listing.
TEST(ProcessFactsRead, DecodesANameThatIsNotUtf8) {
    test::TempDir dir;
    const fs::path proc = dir.makeDir("proc");
    fs::create_directory(proc / "4242");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read. The folder holds nothing but stat, so a missing working directory link
    // must not cost the other facts.
    std::ofstream(proc / "4242" / "stat")
        << "4242 (caf\xe9) S 1 4242 4242 0 -1 4194304 0 0 0 0 0 0 0 0 20 0 1 0 12345 0 0\n";
    const auto facts = readProcessFacts(4242, std::nullopt, proc.string());
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->comm, "caf\xef\xbf\xbd");
}

TEST(ProcessFactsRead, IgnoresIdsThatNameNoProcess) {
    // Zero and negative numbers are never ids of a single process. Nothing to look for, or a proc
    // folder that does not exist, gives an empty list and no exception.
    EXPECT_FALSE(readProcessFacts(0, std::nullopt));
    EXPECT_FALSE(readProcessFacts(-1, std::nullopt));
    EXPECT_TRUE(findSocketHolders({}).empty());
    EXPECT_TRUE(findSocketHolders({1, 2, 3}, "/nonexistent-proc").empty());
}

} // namespace
