#include "enrichment/ChangeEvents.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

using namespace berthline;

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}

struct ChangeCase {
    const char* what;
    const char* watched; // relative to the temp folder
    std::function<void(const fs::path&)> change;
    bool reported;
};

// Each change that a stat of the watched path would tell is reported; what
// happens beside it, or deeper down, is not.
TEST(ChangeEventsTest, ReportsWhatAStatOfThePathWouldTell) {
    using Path = const fs::path&;
    const std::vector<ChangeCase> cases = {
        {"the file rewritten in place", "repo/HEAD",
         [](Path d) { std::ofstream(d / "repo" / "HEAD", std::ios::in | std::ios::out) << "x"; },
         true},
        {"the file replaced by a rename", "repo/HEAD",
         [](Path d) {
             write(d / "repo" / "HEAD.lock", "ref: refs/heads/side\n");
             fs::rename(d / "repo" / "HEAD.lock", d / "repo" / "HEAD");
         },
         true},
        {"the file removed", "repo/HEAD", [](Path d) { fs::remove(d / "repo" / "HEAD"); }, true},
        {"the file's mode changed", "repo/HEAD",
         [](Path d) { fs::permissions(d / "repo" / "HEAD", fs::perms::owner_read); }, true},
        {"a missing file made", "repo/packed-refs",
         [](Path d) { write(d / "repo" / "packed-refs", "# pack-refs\n"); }, true},
        {"a missing file made in missing folders", "repo/refs/tags/v1/x",
         [](Path d) {
             fs::create_directories(d / "repo" / "refs" / "tags" / "v1");
             write(d / "repo" / "refs" / "tags" / "v1" / "x", "0\n");
         },
         true},
        {"its folder moved away", "repo/HEAD", [](Path d) { fs::rename(d / "repo", d / "moved"); },
         true},
        {"its folder removed", "repo/HEAD", [](Path d) { fs::remove_all(d / "repo"); }, true},
        {"a file beside it written", "repo/HEAD",
         [](Path d) {
             write(d / "repo" / "index.lock", "x");
             fs::rename(d / "repo" / "index.lock", d / "repo" / "index");
         },
         false},
        {"a file deeper down written", "repo/objects",
         [](Path d) {
             fs::create_directories(d / "repo" / "objects" / "ab");
             write(d / "repo" / "objects" / "ab" / "cdef", "x");
         },
         false},
    };
    for (const ChangeCase& c : cases) {
        test::TempDir dir;
        write(dir.makeDir("repo") / "HEAD", "ref: refs/heads/main\n");
        dir.makeDir("repo/objects");
        ChangeEvents events;
        const auto ticket = events.watch({(dir.path() / c.watched).string()});
        ASSERT_TRUE(ticket) << c.what;
        events.collect();
        EXPECT_FALSE(ticket->changed()) << c.what;

        c.change(dir.path());
        events.collect();
        EXPECT_EQ(ticket->changed(), c.reported) << c.what;
    }
}

// One ticket for many paths; each ticket hears only of its own paths, even
// where two share a folder.
TEST(ChangeEventsTest, TicketsSharingAFolderHearOnlyOfTheirOwnPaths) {
    test::TempDir dir;
    const fs::path repo = dir.makeDir("repo");
    write(repo / "HEAD", "ref: refs/heads/main\n");
    write(repo / "config", "[core]\n");
    ChangeEvents events;
    const auto both = events.watch({(repo / "HEAD").string(), (repo / "config").string()});
    const auto head = events.watch({(repo / "HEAD").string()});
    ASSERT_TRUE(both && head);

    write(repo / "config", "[core]\n\tbare = false\n");
    events.collect();
    EXPECT_TRUE(both->changed());
    EXPECT_FALSE(head->changed());
}

// The kernel's watches on this process's inotify descriptors, from fdinfo.
int watchesHeld() {
    int count = 0;
    DIR* fds = ::opendir("/proc/self/fdinfo");
    if (fds == nullptr) {
        return -1;
    }
    while (const dirent* entry = ::readdir(fds)) {
        std::ifstream info(fs::path("/proc/self/fdinfo") / entry->d_name);
        for (std::string line; std::getline(info, line);) {
            count += line.rfind("inotify wd:", 0) == 0 ? 1 : 0;
        }
    }
    ::closedir(fds);
    return count;
}

TEST(ChangeEventsTest, FoldersNoTicketNeedsAreLetGo) {
    test::TempDir dir;
    const fs::path repo = dir.makeDir("repo");
    write(repo / "HEAD", "ref: refs/heads/main\n");
    const int before = watchesHeld();
    ChangeEvents events;
    auto ticket = events.watch({(repo / "HEAD").string(), (repo / "config").string(),
                                (repo / "refs" / "heads" / "main").string()});
    ASSERT_TRUE(ticket);
    EXPECT_EQ(watchesHeld(), before + 1); // the one folder there is, for all three

    events.forgetUnused();
    EXPECT_EQ(watchesHeld(), before + 1); // still needed
    ticket.reset();
    events.forgetUnused();
    EXPECT_EQ(watchesHeld(), before);
}

// However many projects a scan sees, the folders watched stay within the
// bound: a path in one folder more is refused (and stat'ed by the caller),
// a path in a folder already watched is still taken, and a folder let go
// makes room again.
TEST(ChangeEventsTest, WatchesNoMoreFoldersThanItsBound) {
    test::TempDir dir;
    const std::size_t limit = ChangeEvents::kWatchedFolderLimit;
    std::vector<fs::path> heads;
    for (std::size_t i = 0; i <= limit; ++i) {
        heads.push_back(dir.makeDir("repo" + std::to_string(i)) / "HEAD");
        write(heads.back(), "ref: refs/heads/main\n");
    }
    const int before = watchesHeld();
    ChangeEvents events;
    std::vector<std::shared_ptr<const ChangeTicket>> tickets;
    for (std::size_t i = 0; i < limit; ++i) {
        tickets.push_back(events.watch({heads[i].string()}));
        ASSERT_TRUE(tickets.back()) << heads[i];
    }
    EXPECT_FALSE(events.watch({heads[limit].string()}));
    EXPECT_EQ(watchesHeld(), before + static_cast<int>(limit));
    EXPECT_TRUE(events.watch({(heads[0].parent_path() / "config").string()}));

    tickets.front().reset();
    EXPECT_TRUE(events.watch({heads[limit].string()}));
    EXPECT_EQ(watchesHeld(), before + static_cast<int>(limit));
}

// Where changes may come from elsewhere, or no report comes at all (a file
// system of the kernel's own here, as on a network mount), the caller is
// told to look at the files itself; so also for paths that name no file.
TEST(ChangeEventsTest, RefusesWhatItCannotWatch) {
    ChangeEvents events;
    EXPECT_FALSE(events.watch({"/proc/self/status"}));
    EXPECT_FALSE(events.watch({"relative/HEAD"}));
    EXPECT_FALSE(events.watch({"/"}));
    EXPECT_FALSE(events.watch({}));
    test::TempDir dir;
    EXPECT_FALSE(events.watch({(dir.path() / "repo" / "..").string()}));
}

} // namespace
