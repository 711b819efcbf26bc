#include "scanning/ListeningSockets.h"

#include "support/CapturingLogSink.h"
#include "support/CaseName.h"
#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace berthline;

namespace {

struct StandInCase {
    const char* name;
    std::string script; // body of a /bin/sh stand-in for lsof
    bool succeeds;
    // Left empty in rows that succeed. A failing row must contain $LSOF, because the test replaces
    // it without checking that it was found, and std::string::replace throws on npos.
    std::string message; // expected failure message, with $LSOF for the path
};

// Status 1 is ambiguous, so these rows pin down what decides it: with no output and nothing but
// warnings on standard error it means an empty listing, while any other error text or any standard
// output makes it a failure. Status 2 fails even when nothing was printed.
const std::vector<StandInCase> kStandInCases = {
    {"nothing found", "exit 1\n", true, ""},
    {"only warnings",
     "echo \"lsof: WARNING: can't stat() fuse.gvfsd-fuse file system /run/user/1000/gvfs\" >&2\n"
     "echo '      Output information may be incomplete.' >&2\n"
     "exit 1\n",
     true, ""},
    {"warning plus another error",
     "echo \"lsof: WARNING: can't stat() fuse file system /x\" >&2\n"
     "echo 'lsof: no pwd entry for UID 1000' >&2\n"
     "exit 1\n",
     false, "$LSOF exited with 1"},
    {"undecodable error text", "printf 'lsof: caf\\351 unreadable\\n' >&2\nexit 1\n", false,
     "$LSOF exited with 1"},
    {"warning naming an undecodable path",
     "printf \"lsof: WARNING: can't stat() fuse file system /media/caf\\351\\n\" >&2\nexit 1\n",
     true, ""},
    {"status two", "exit 2\n", false, "$LSOF exited with 2"},
    {"status one with output", "echo 'COMMAND PID'\nexit 1\n", false, "$LSOF exited with 1"},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const StandInCase& c, std::ostream* os) {
    *os << c.name;
}

class ListingStandIn : public ::testing::TestWithParam<StandInCase> {};

} // namespace

TEST_P(ListingStandIn, ExitStatusRules) {
    test::TempDir dir;
    auto lsof = dir.writeFile("lsof", "#!/bin/sh\n" + GetParam().script, true);
    ToolPaths tools{lsof.string(), "/bin/ps", "/usr/bin/git"};

    CommandResult result = runListingCommand(tools, 5.0);
    if (GetParam().succeeds) {
        ASSERT_TRUE(result.succeeded());
        EXPECT_TRUE(parseListeningSockets(result.output).empty());
    } else {
        ASSERT_EQ(result.status, CommandResult::Status::Failed);
        std::string expected = GetParam().message;
        // The 5 is the length of "$LSOF". The path is only known now, since the temporary folder
        // is created for each run.
        expected.replace(expected.find("$LSOF"), 5, lsof.string());
        EXPECT_EQ(result.error->description(), "Port scan failed: " + expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ListingStandIn, ::testing::ValuesIn(kStandInCases),
                         test::CaseName());

TEST(ListingCommand, ArgumentsAndTimeOutLineNameTheResolvedTool) {
    test::LogCapture capture;
    test::TempDir dir;
    // With exec, sleep takes over the shell's process, so no extra child is left behind. Its 30
    // seconds lie far beyond the 0.2 second limit used below.
    auto lsof = dir.writeFile("lsof", "#!/bin/sh\nexec sleep 30\n", true);
    ToolPaths tools{lsof.string(), "/bin/ps", "/usr/bin/git"};

    CommandResult result = runListingCommand(tools, 0.2);
    ASSERT_EQ(result.status, CommandResult::Status::Failed);
    EXPECT_EQ(result.error->description(), "Port scan timed out");
    EXPECT_EQ(capture.sink().messages("shell", LogLevel::Error),
              std::vector<std::string>{"Process timed out: " + lsof.string() +
                                       " -iTCP -sTCP:LISTEN -n -P"});
}

TEST(ListingCommand, ResolvesLsofWhereDebianPutsIt) {
    ToolPaths tools = ToolPaths::resolve();
    EXPECT_TRUE(tools.lsof == "/usr/sbin/lsof" || tools.lsof == "/usr/bin/lsof") << tools.lsof;
    EXPECT_EQ(::access(tools.lsof.c_str(), X_OK), 0) << "lsof is not installed at " << tools.lsof;
}

// The real lsof against a real loopback listener.
TEST(ListingCommand, FindsARealListenerWithItsPid) {
    auto listener = test::startListenerInRange([] { return test::startListener(); });
    ASSERT_TRUE(listener);

    CommandResult result = runListingCommand(ToolPaths::resolve(), kListingTimeoutSeconds);
    ASSERT_TRUE(result.succeeded()) << (result.error ? result.error->description() : "");
    auto ports = parseListeningSockets(result.output);
    // Other programs on the machine may be listening too, so the entry is looked up by our port
    // and the size of the list is not checked.
    auto it = std::find_if(ports.begin(), ports.end(),
                           [&](const ParsedPort& p) { return p.port == listener->port; });
    ASSERT_NE(it, ports.end()) << result.output;
    EXPECT_EQ(it->pid, listener->process.pid());
    // lsof cuts command names to nine characters.
    EXPECT_EQ(it->processName, std::string("berthline_test_listener").substr(0, 9));
}

TEST(ListingCommand, NoListenerOfOursIsAnEmptySuccessfulListing) {
    // The real lsof finding nothing. Narrowed to lsof's own process (which
    // listens nowhere), it exits 1 with nothing printed, as it does on a
    // machine where nothing listens; inside an empty network namespace, where
    // unshare is allowed, it sees a machine where truly nothing listens.
    struct Variant {
        const char* name;
        std::string command;
    };
    // The shell expands $$ to its own pid and exec keeps that pid, so lsof ends up selecting
    // itself. The -a joins this selection with the -iTCP one by AND; without it lsof would list
    // what matches either.
    std::vector<Variant> variants = {{"own process", ToolPaths::resolve().lsof + " -a -p $$"}};
    test::TestProcess probe =
        test::TestProcess::start({"/usr/bin/unshare", "--net", "--", "/bin/true"});
    // An unshare that could not be started gives nullopt, and one that was refused gives a
    // non-zero exit; both leave only the first variant.
    auto status = probe.valid() ? probe.wait() : std::nullopt;
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
        variants.push_back(
            {"empty network namespace", "/usr/bin/unshare --net -- " + ToolPaths::resolve().lsof});
    } else {
        std::cout << "[   INFO   ] no network namespaces here; lsof narrowed to itself only\n";
    }
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        test::TempDir dir;
        // "$@" hands on the arguments that runListingCommand adds, so the real lsof gets the usual
        // options after the narrowing ones.
        auto lsof = dir.writeFile("lsof", "#!/bin/sh\nexec " + v.command + " \"$@\"\n", true);
        ToolPaths tools{lsof.string(), "/bin/ps", "/usr/bin/git"};
        CommandResult result = runListingCommand(tools, kListingTimeoutSeconds);
        ASSERT_TRUE(result.succeeded()) << (result.error ? result.error->description() : "")
                                        << " stderr: " << result.errorOutput;
        EXPECT_EQ(result.output, "");
        EXPECT_TRUE(parseListeningSockets(result.output).empty());
    }
}
