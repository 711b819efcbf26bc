/*
 * Checks how lsof's table of TCP sockets becomes a list sorted by port with one record per port,
 * and how lsof's messages are judged. Each table row is parsed on its own and compared with the
 * complete expected list. A log capture then shows when skipped ports are reported, and the last
 * test tells plain warnings from text that also holds an error.
 */
#include "scanning/ListeningSockets.h"

#include "support/CapturingLogSink.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

using namespace berthline;

namespace {

// The parser drops the first line whatever it holds, so rows put this before their data; without
// it the first socket would be lost, as the last row shows with port 3000.
const std::string kHeader = "COMMAND     PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n";

// The rows fix which line wins and where the range ends. On port 8000 the earlier line for process
// 22 beats the later one for 11, so order in the text decides and not the lower id. Of the six
// edge ports only 1024 and 49151 stay; 1023 and 49152 lie just outside.
struct ParseCase {
    const char* name;
    std::string text;
    // Each record is port, process id and name. The vectors are compared in order, so wrong
    // sorting fails a row even when all its records are right.
    std::vector<ParsedPort> expected;
};

// Lines as Linux lsof 4.95 and macOS lsof print them.
const std::vector<ParseCase> kParseCases = {
    {"empty text", "", {}},
    {"header only", kHeader, {}},
    {"header only without final newline", kHeader.substr(0, kHeader.size() - 1), {}},
    {"macOS all interfaces",
     kHeader + "node      4711  ana   23u  IPv6 0x8e3a5c1d2b3f4a01      0t0  TCP *:3000 (LISTEN)\n",
     {{3000, 4711, "node"}}},
    {"Linux loopback v4",
     kHeader + "python3.1 81234 root    3u  IPv4 1234567      0t0  TCP 127.0.0.1:5173 (LISTEN)\n",
     {{5173, 81234, "python3.1"}}},
    {"Linux loopback v6 takes the last colon",
     kHeader + "java    900 dev  12u  IPv6 99      0t0  TCP [::1]:8080 (LISTEN)\n",
     {{8080, 900, "java"}}},
    {"no final newline",
     kHeader + "node 4711 ana 23u IPv4 0x1 0t0 TCP *:3000 (LISTEN)",
     {{3000, 4711, "node"}}},
    {"same process on v4 and v6 gives one record",
     kHeader + "node 10 a 1u IPv4 1 0t0 TCP 127.0.0.1:5173 (LISTEN)\n"
               "node 10 a 2u IPv6 2 0t0 TCP [::1]:5173 (LISTEN)\n",
     {{5173, 10, "node"}}},
    {"two processes on one port: the earlier line wins",
     kHeader + "ruby 22 a 1u IPv4 1 0t0 TCP *:8000 (LISTEN)\n"
               "node 11 a 2u IPv4 2 0t0 TCP *:8000 (LISTEN)\n",
     {{8000, 22, "ruby"}}},
    {"range edges",
     kHeader + "a 1 u 1u IPv4 1 0t0 TCP *:80 (LISTEN)\n"
               "b 2 u 1u IPv4 1 0t0 TCP *:1023 (LISTEN)\n"
               "c 3 u 1u IPv4 1 0t0 TCP *:1024 (LISTEN)\n"
               "d 4 u 1u IPv4 1 0t0 TCP *:49151 (LISTEN)\n"
               "e 5 u 1u IPv4 1 0t0 TCP *:49152 (LISTEN)\n"
               "f 6 u 1u IPv4 1 0t0 TCP *:65535 (LISTEN)\n",
     {{1024, 3, "c"}, {49151, 4, "d"}}},
    {"other states are dropped",
     kHeader + "node 1 u 1u IPv4 1 0t0 TCP 127.0.0.1:3000->127.0.0.1:5000 (ESTABLISHED)\n"
               "node 1 u 1u IPv4 1 0t0 TCP *:3001 (CLOSE_WAIT)\n"
               "node 1 u 1u IPv4 1 0t0 TCP *:3002 LISTEN\n",
     {}},
    {"malformed lines are skipped, good ones kept",
     kHeader + "node 1 u 1u IPv4 TCP *:3000 (LISTEN)\n"                 // eight fields
               "node abc u 1u IPv4 1 0t0 TCP *:3001 (LISTEN)\n"         // pid not a number
               "node 99999999999 u 1u IPv4 1 0t0 TCP *:3002 (LISTEN)\n" // pid overflows
               "node 1 u 1u IPv4 1 0t0 TCP localhost (LISTEN)\n"        // no colon
               "node 1 u 1u IPv4 1 0t0 TCP *:* (LISTEN)\n"              // port '*'
               "node 1 u 1u IPv4 1 0t0 TCP *:99999 (LISTEN)\n"          // port too large
               "node 1 u 1u IPv4 1 0t0 TCP *: (LISTEN)\n"               // empty port
               "node 7 u 1u IPv4 1 0t0 TCP *:4000 (LISTEN)\n",
     {{4000, 7, "node"}}},
    {"tabs do not separate fields",
     kHeader + "node\t1\tu\t1u\tIPv4\t1\t0t0\tTCP\t*:3000\t(LISTEN)\n"
               "node 8 u 1u IPv4 1 0t0 TCP *:3005 (LISTEN)\n",
     {{3005, 8, "node"}}},
    {"runs of blanks and blank lines",
     kHeader + "\n\n   node     12    u   1u   IPv4  1  0t0  TCP   *:3000   (LISTEN)\n\n",
     {{3000, 12, "node"}}},
    {"sorted by port",
     kHeader + "a 1 u 1u IPv4 1 0t0 TCP *:8080 (LISTEN)\n"
               "b 2 u 1u IPv4 1 0t0 TCP *:3000 (LISTEN)\n"
               "c 3 u 1u IPv4 1 0t0 TCP *:5173 (LISTEN)\n",
     {{3000, 2, "b"}, {5173, 3, "c"}, {8080, 1, "a"}}},
    {"first line is a header even when it looks like data",
     "node 1 u 1u IPv4 1 0t0 TCP *:3000 (LISTEN)\n"
     "node 2 u 1u IPv4 1 0t0 TCP *:3001 (LISTEN)\n",
     {{3001, 2, "node"}}},
};

// gtest finds this through the namespace of ParseCase, so the two must stay together. Without it a
// failure would show the row as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseListeningSockets : public ::testing::TestWithParam<ParseCase> {};

} // namespace

TEST_P(ParseListeningSockets, Table) {
    // The whole list is compared, so a line that should have been skipped shows up as an extra
    // record.
    EXPECT_EQ(parseListeningSockets(GetParam().text), GetParam().expected);
}

// Row names hold blanks and punctuation that gtest does not accept in test names, so a generator
// supplies the name of each case.
INSTANTIATE_TEST_SUITE_P(Cases, ParseListeningSockets, ::testing::ValuesIn(kParseCases),
                         test::CaseName());

TEST(ParseListeningSocketsLog, OutOfRangeLineOnlyWhileDebugLogging) {
    // Has to exist before the first parse, so that a message logged there would be seen.
    test::LogCapture capture;
    // Two listening lines share port 80 and one process, to show that repeats are not merged
    // before they are logged. Port 60000 is out of range too, but its connection is not listening.
    const std::string text = kHeader + "a 1 u 1u IPv4 1 0t0 TCP *:80 (LISTEN)\n"
                                       "a 1 u 1u IPv6 1 0t0 TCP [::]:80 (LISTEN)\n"
                                       "b 2 u 1u IPv4 1 0t0 TCP *:60000 (ESTABLISHED)\n";
    parseListeningSockets(text);
    // The list itself is of no interest here; with debug logging off, skipping a port must leave
    // no record.
    EXPECT_TRUE(capture.sink().records().empty());

    // The same text is parsed again, so the switch is the only difference between the two runs.
    capture.setDebugLogging(true);
    parseListeningSockets(text);
    // Once per listening line, repeats included; the non-listening line is
    // dropped before the range check.
    EXPECT_EQ(capture.sink().messages("scanner", LogLevel::Debug),
              (std::vector<std::string>{"Skipping out-of-range port 80",
                                        "Skipping out-of-range port 80"}));
}

TEST(LsofWarnings, OnlyWarningLinesAndTheirContinuations) {
    // No output at all counts as nothing but warnings.
    EXPECT_TRUE(holdsOnlyLsofWarnings(""));
    EXPECT_TRUE(holdsOnlyLsofWarnings(
        "lsof: WARNING: can't stat() fuse.gvfsd-fuse file system /run/user/1000/gvfs\n"
        "      Output information may be incomplete.\n"));
    // An indented line counts only as the continuation of a warning; with none before it, the text
    // is not accepted.
    EXPECT_FALSE(holdsOnlyLsofWarnings("      Output information may be incomplete.\n"));
    // One line of another kind is enough to reject the text, even after a genuine warning.
    EXPECT_FALSE(holdsOnlyLsofWarnings("lsof: WARNING: x\nlsof: unsupported option\n"));
    // The "lsof: " prefix alone does not make a warning; the word WARNING has to follow it.
    EXPECT_FALSE(holdsOnlyLsofWarnings("lsof: status error on /x: No such file\n"));
}
