#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace berthline {

// How long one look-up in a folder (its git root, its branch files, its
// project files) may take before the folder counts as not answering, in
// seconds. A local disk answers in microseconds; a folder on a network or
// FUSE file system that stopped answering never does.
inline constexpr double kFolderDeadlineSeconds = 2.0;

// The most look-ups left stuck at once: past it, no new look-up starts, so a
// machine full of dead mounts costs a bounded number of threads.
inline constexpr std::size_t kMaxStuckFolderLookups = 8;

// The time limit of a child process that does a look-up's file-system work:
// long past the deadline, since only a thread nobody waits for waits for it.
inline constexpr double kFolderChildTimeoutSeconds = 600.0;

// How a look-up ended.
enum class FolderAnswer {
    Answered,       // the work returned in time
    MissedDeadline, // it did not: the folder is hung from now on
    StillHung,      // an earlier look-up in the folder has not returned yet
    Stopped,        // the scan was told to stop while waiting
    NoThread,       // no thread to be had, or too many are stuck
};

const char* describe(FolderAnswer answer);

// Runs file-system work that may block for good on a thread of its own and
// waits for it only until a deadline. A look-up that misses its deadline
// leaves its folders "hung" until its thread returns by itself: later
// look-ups in them give up at once instead of leaving one more thread behind.
// A thread left behind touches only the work it was handed and state shared
// through reference counts, so nothing it uses goes away under it, and it
// keeps no one from exiting (it is detached). Thread-safe.
class FolderLookups {
public:
    template <typename T>
    struct Result {
        std::optional<T> value; // set only when Answered
        FolderAnswer answer = FolderAnswer::Answered;
    };

    // The process-wide look-ups, created on first use and never destroyed
    // (a stuck thread may outlive everything else).
    static FolderLookups& shared();

    explicit FolderLookups(std::size_t maxStuck = kMaxStuckFolderLookups);
    FolderLookups(const FolderLookups&) = delete;
    FolderLookups& operator=(const FolderLookups&) = delete;

    // `work`'s value, unless one of `folders` is hung, the deadline passes
    // (which makes every one of `folders` hung), `stop` is requested or no
    // thread can be started. `work` must own everything it touches: it may
    // run on long after this returns.
    template <typename T>
    Result<T> run(const std::vector<std::string>& folders, double deadlineSeconds,
                  std::function<T()> work, std::stop_token stop = {}) {
        auto job = std::make_shared<Job<T>>();
        const FolderAnswer refused = admit(folders);
        if (refused != FolderAnswer::Answered) {
            return {std::nullopt, refused};
        }
        std::shared_ptr<State> state = _state;
        try {
            std::thread([state, job, folders, work = std::move(work)]() mutable {
                std::optional<T> value;
                try {
                    value.emplace(work());
                } catch (...) {
                    // Out of memory and the like: an answer of nothing.
                }
                {
                    std::lock_guard lock(state->lock);
                    job->value = std::move(value);
                    job->done = true;
                    if (job->abandoned) {
                        state->release(folders);
                    }
                }
                job->finished.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            return {std::nullopt, FolderAnswer::NoThread};
        }
        const auto deadline =
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(std::min(std::max(0.0, deadlineSeconds), 1e6)));
        std::unique_lock lock(state->lock);
        job->finished.wait_until(lock, stop, deadline, [&] { return job->done; });
        if (job->done) {
            if (!job->value) {
                return {std::nullopt, FolderAnswer::NoThread};
            }
            return {std::move(job->value), FolderAnswer::Answered};
        }
        job->abandoned = true;
        state->hold(folders);
        return {std::nullopt,
                stop.stop_requested() ? FolderAnswer::Stopped : FolderAnswer::MissedDeadline};
    }

    // A look-up in `folder` missed its deadline and has not returned since.
    bool isHung(const std::string& folder) const;

    // Look-ups that missed their deadline and have not returned yet.
    std::size_t stuckCount() const;

private:
    // Shared with every thread started, which may outlive this object.
    struct State {
        std::mutex lock;
        std::multiset<std::string> hung; // one per stuck look-up in the folder
        std::size_t stuck = 0;
        std::size_t maxStuck = 0;

        void hold(const std::vector<std::string>& folders);
        void release(const std::vector<std::string>& folders);
    };

    template <typename T>
    struct Job {
        std::condition_variable_any finished;
        std::optional<T> value;
        bool done = false;
        bool abandoned = false;
    };

    FolderAnswer admit(const std::vector<std::string>& folders) const;

    std::shared_ptr<State> _state;
};

} // namespace berthline
