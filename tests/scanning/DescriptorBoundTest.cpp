// What a scan does when descriptors run out, how many it keeps however many
// servers run, and the open-files limit the children it starts get.
#include "scanning/DescriptorLimit.h"
#include "scanning/NativeListing.h"
#include "scanning/ProcessFacts.h"
#include "scanning/ProcessRunner.h"
#include "scanning/SocketTable.h"
#include "support/TempDir.h"
#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

using namespace berthline;

namespace {

// Descriptors open in this process now.
int openDescriptors() {
    int count = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) {
        return -1;
    }
    while (const dirent* entry = ::readdir(fds)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(fds);
    return count - 1; // the folder's own
}

// While alive, no descriptor can be opened: the soft limit sits at the
// lowest free number, below which every one is taken.
class NoDescriptorLeft {
public:
    NoDescriptorLeft() {
        ::getrlimit(RLIMIT_NOFILE, &_saved);
        const int lowestFree = ::dup(STDIN_FILENO);
        ::close(lowestFree);
        rlimit tight = _saved;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~NoDescriptorLeft() { ::setrlimit(RLIMIT_NOFILE, &_saved); }
    NoDescriptorLeft(const NoDescriptorLeft&) = delete;
    NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

private:
    rlimit _saved{};
};

std::unordered_set<std::uint64_t> inodesOfPort(std::uint16_t port) {
    std::unordered_set<std::uint64_t> inodes;
    for (const ListeningSocket& socket : readListeningSocketTable().sockets) {
        if (socket.port == port) {
            inodes.insert(socket.inode);
        }
    }
    return inodes;
}

struct FaultCase {
    const char* what;
    // Runs the one function with the fault in place; the errno it reports
    // and whether it gave an answer.
    std::function<std::pair<int, bool>(const test::Listener&)> run;
    int failure; // 0: an honest "gone" or an answer
    bool answered;
};

// Each reader tells a process it could not read from one that is gone: only
// the second may be left out of a scan.
TEST(DescriptorFaults, EachReaderTellsAnUnreadProcessFromAGoneOne) {
    test::TempDir dir;
    auto listener = test::startListener(dir.path());
    ASSERT_TRUE(listener);
    const std::vector<FaultCase> cases = {
        {"walk, descriptors left",
         [](const test::Listener& l) {
             int failure = -1;
             const bool found = !findSocketHolders(inodesOfPort(l.port), "/proc", &failure).empty();
             return std::pair{failure, found};
         },
         0, true},
        {"walk, no descriptor left",
         [](const test::Listener& l) {
             const auto inodes = inodesOfPort(l.port);
             NoDescriptorLeft none;
             int failure = 0;
             const bool found = !findSocketHolders(inodes, "/proc", &failure).empty();
             return std::pair{failure, found};
         },
         EMFILE, false},
        {"walk of a missing /proc",
         [](const test::Listener& l) {
             int failure = -1;
             const bool found =
                 !findSocketHolders(inodesOfPort(l.port), "/nonexistent-proc", &failure).empty();
             return std::pair{failure, found};
         },
         0, false},
        {"facts, descriptors left",
         [](const test::Listener& l) {
             int failure = -1;
             const bool read =
                 readProcessFacts(l.process.pid(), readBootTime(), "/proc", &failure).has_value();
             return std::pair{failure, read};
         },
         0, true},
        {"facts, no descriptor left",
         [](const test::Listener& l) {
             const auto boot = readBootTime();
             NoDescriptorLeft none;
             int failure = 0;
             const bool read =
                 readProcessFacts(l.process.pid(), boot, "/proc", &failure).has_value();
             return std::pair{failure, read};
         },
         EMFILE, false},
        {"facts of a process that is gone",
         [](const test::Listener&) {
             auto gone = test::startListener();
             const pid_t pid = gone ? gone->process.pid() : -1;
             if (gone) {
                 gone->process.stop();
             }
             int failure = -1;
             const bool read = readProcessFacts(pid, readBootTime(), "/proc", &failure).has_value();
             return std::pair{failure, read};
         },
         0, false},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [failure, answered] = c.run(*listener);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(answered, c.answered);
    }
}

// A read whose walk, or whose look at a holder, finds no descriptor left
// gives an error and no ports, never a shorter list; the next read, with
// descriptors again, lists the server.
TEST(DescriptorFaults, AListingThatCannotReadAHolderFailsInsteadOfDroppingIt) {
    test::TempDir dir;
    auto listener = test::startListener(dir.path());
    ASSERT_TRUE(listener);
    struct Case {
        const char* what;
        bool duringWalk; // else while the holders' facts are read
        const char* text;
    };
    for (const Case& c : {Case{"walk", true, "a process could not be read"},
                          Case{"facts", false, "could not be read: Too many open files"}}) {
        SCOPED_TRACE(c.what);
        std::optional<NoDescriptorLeft> none;
        bool armed = true;
        NativeListing::Seams seams;
        seams.afterSocketTable = [&] {
            if (armed && c.duringWalk) {
                none.emplace();
            }
        };
        seams.afterHolderWalk = [&] {
            if (armed && !c.duringWalk) {
                none.emplace();
            }
        };
        NativeListing listing(seams);
        const NativeFacts failed = listing.read(PortScope::AllPorts);
        none.reset();
        ASSERT_TRUE(failed.holderError);
        EXPECT_NE(failed.holderError->find(c.text), std::string::npos) << *failed.holderError;
        EXPECT_TRUE(failed.ports.empty());

        armed = false;
        const NativeFacts again = listing.read(PortScope::AllPorts);
        EXPECT_FALSE(again.holderError);
        EXPECT_TRUE(std::any_of(again.ports.begin(), again.ports.end(), [&](const ParsedPort& p) {
            return p.port == listener->port && p.pid == listener->process.pid();
        }));
    }
}

bool lists(const NativeFacts& facts, const test::Listener& listener) {
    return std::any_of(facts.ports.begin(), facts.ports.end(), [&](const ParsedPort& p) {
        return p.port == listener.port && p.pid == listener.process.pid();
    });
}

// More holders than keep their folders: each is listed, the descriptors the
// listing keeps stay within twice the bound (and its one netlink socket),
// and a holder past the bound that exits is noticed by the next read.
TEST(DescriptorBound, ManyServersKeepABoundedNumberOfDescriptors) {
    test::TempDir dir;
    const std::size_t count = NativeListing::kKeptFolderLimit + 16;
    std::vector<test::Listener> listeners;
    for (std::size_t i = 0; i < count; ++i) {
        auto listener = test::startListener(dir.path(), {}, 120);
        ASSERT_TRUE(listener);
        listeners.push_back(std::move(*listener));
    }
    const int before = openDescriptors();
    NativeListing listing;
    const NativeFacts first = listing.read(PortScope::AllPorts);
    ASSERT_FALSE(first.holderError) << *first.holderError;
    const NativeFacts kept = listing.read(PortScope::AllPorts);
    ASSERT_FALSE(kept.holderError) << *kept.holderError;
    for (const test::Listener& listener : listeners) {
        EXPECT_TRUE(lists(first, listener)) << listener.port;
        EXPECT_TRUE(lists(kept, listener)) << listener.port;
    }
    EXPECT_LE(openDescriptors() - before,
              static_cast<int>(2 * NativeListing::kKeptFolderLimit) + 1);

    // The highest pid is read last, past the holders that keep folders.
    auto last = std::max_element(listeners.begin(), listeners.end(),
                                 [](const test::Listener& a, const test::Listener& b) {
                                     return a.process.pid() < b.process.pid();
                                 });
    const test::Listener& gone = *last;
    const std::uint16_t gonePort = gone.port;
    const pid_t gonePid = gone.process.pid();
    last->process.stop();
    const NativeFacts after = listing.read(PortScope::AllPorts);
    EXPECT_FALSE(std::any_of(after.ports.begin(), after.ports.end(), [&](const ParsedPort& p) {
        return p.port == gonePort && p.pid == gonePid;
    }));
}

// The program runs with the hard limit; every child it starts gets back the
// soft limit it was given, and the same hard limit.
TEST(DescriptorLimitOfChildren, ChildrenGetBackTheLimitTheProgramWasGiven) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_GT(saved.rlim_max, 64u);
    rlimit given = saved;
    given.rlim_cur = std::min<rlim_t>(1000, saved.rlim_max - 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &given), 0);

    raiseDescriptorLimit();
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    const auto child = childDescriptorLimit();
    ASSERT_TRUE(child);
    EXPECT_EQ(child->rlim_cur, given.rlim_cur);

    const CommandResult result =
        runWithTimeout("/bin/sh", {"-c", "ulimit -Sn; ulimit -Hn"}, std::nullopt, 10.0);
    ASSERT_TRUE(result.succeeded()) << result.errorOutput;
    const std::string hard =
        saved.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(saved.rlim_max);
    EXPECT_EQ(result.output, std::to_string(given.rlim_cur) + "\n" + hard + "\n");
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

} // namespace
