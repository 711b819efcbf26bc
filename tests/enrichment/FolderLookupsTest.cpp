#include "enrichment/FolderLookups.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace berthline;

namespace {

// A look-up that blocks for real in the kernel: opening a FIFO for reading
// waits until someone opens it for writing, as a stat waits on a folder that
// stopped answering. Everything the work touches is shared, so the test may
// end while it still waits.
class Blocker {
public:
    explicit Blocker(const test::TempDir& dir, const std::string& name)
        : _path((dir.path() / name).string()) {
        EXPECT_EQ(::mkfifo(_path.c_str(), 0600), 0);
    }
    ~Blocker() { release(); }

    std::function<int()> work() const {
        return [path = _path, calls = _calls] {
            ++*calls;
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
            return 7;
        };
    }

    // Lets every waiting open return.
    void release() {
        if (_released) {
            return;
        }
        _released = true;
        const int fd = ::open(_path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
    }

    int calls() const { return *_calls; }

private:
    std::string _path;
    std::shared_ptr<std::atomic<int>> _calls = std::make_shared<std::atomic<int>>(0);
    bool _released = false;
};

void waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(FolderLookupsTest, EachWayALookUpEnds) {
    test::TempDir dir;
    Blocker blocker(dir, "fifo");
    std::stop_source stopped;
    stopped.request_stop();
    struct Case {
        const char* name;
        std::function<int()> work;
        std::stop_token stop;
        std::optional<int> value;
        FolderAnswer answer;
    };
    const std::vector<Case> cases = {
        {"answers in time", [] { return 42; }, {}, 42, FolderAnswer::Answered},
        {"blocks past the deadline",
         blocker.work(),
         {},
         std::nullopt,
         FolderAnswer::MissedDeadline},
        {"told to stop while waiting", blocker.work(), stopped.get_token(), std::nullopt,
         FolderAnswer::Stopped},
        {"throws",
         []() -> int { throw std::bad_alloc(); },
         {},
         std::nullopt,
         FolderAnswer::NoThread},
    };
    int folder = 0;
    for (const Case& c : cases) {
        FolderLookups lookups;
        auto result = lookups.run<int>({"/f" + std::to_string(folder++)}, 0.2, c.work, c.stop);
        EXPECT_EQ(result.value, c.value) << c.name;
        EXPECT_EQ(result.answer, c.answer) << c.name;
    }
}

TEST(FolderLookupsTest, AHungFolderIsNotAskedAgainUntilItsLookUpReturns) {
    test::TempDir dir;
    Blocker blocker(dir, "fifo");
    FolderLookups lookups;

    auto first = lookups.run<int>({"/mnt/dead", "/mnt/dead/repo"}, 0.1, blocker.work());
    EXPECT_EQ(first.answer, FolderAnswer::MissedDeadline);
    EXPECT_TRUE(lookups.isHung("/mnt/dead"));
    EXPECT_TRUE(lookups.isHung("/mnt/dead/repo"));
    EXPECT_EQ(lookups.stuckCount(), 1u);

    // Given up at once, with no second thread on the same folder; any one
    // of the look-up's folders holds.
    for (const char* folder : {"/mnt/dead", "/mnt/dead/repo"}) {
        auto again = lookups.run<int>({folder}, 10.0, blocker.work());
        EXPECT_EQ(again.answer, FolderAnswer::StillHung) << folder;
    }
    EXPECT_EQ(blocker.calls(), 1);

    // Another folder is answered as usual meanwhile.
    auto other = lookups.run<int>({"/srv/shop"}, 10.0, [] { return 1; });
    EXPECT_EQ(other.value, 1);
    EXPECT_FALSE(lookups.isHung("/srv/shop"));

    // Once the stuck look-up returns, the folder is asked again.
    blocker.release();
    waitUntil([&] { return !lookups.isHung("/mnt/dead"); });
    EXPECT_FALSE(lookups.isHung("/mnt/dead/repo"));
    EXPECT_EQ(lookups.stuckCount(), 0u);
    auto later = lookups.run<int>({"/mnt/dead"}, 10.0, [] { return 2; });
    EXPECT_EQ(later.value, 2);
}

TEST(FolderLookupsTest, NoNewLookUpStartsOnceTooManyAreStuck) {
    test::TempDir dir;
    Blocker one(dir, "one");
    Blocker two(dir, "two");
    FolderLookups lookups(2);
    EXPECT_EQ(lookups.run<int>({"/a"}, 0.05, one.work()).answer, FolderAnswer::MissedDeadline);
    EXPECT_EQ(lookups.run<int>({"/b"}, 0.05, two.work()).answer, FolderAnswer::MissedDeadline);
    auto refused = lookups.run<int>({"/c"}, 10.0, [] { return 3; });
    EXPECT_EQ(refused.answer, FolderAnswer::NoThread);
    EXPECT_EQ(refused.value, std::nullopt);

    one.release();
    waitUntil([&] { return lookups.stuckCount() < 2; });
    EXPECT_EQ(lookups.run<int>({"/c"}, 10.0, [] { return 3; }).value, 3);
}

} // namespace
