#pragma once

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace berthline::test {

// A FIFO at `path`, made by this object. Whoever opens it for reading would
// wait for a writer that never comes; the trap notices such a reader (an
// open for writing that does not block succeeds only while one is there),
// gives it `bait` and closes, so that the reader returns with that text and
// the test fails on what it read instead of hanging.
class FifoTrap {
public:
    FifoTrap(std::filesystem::path path, std::string bait)
        : _path(std::move(path))
        , _bait(std::move(bait))
        , _made(::mkfifo(_path.c_str(), 0600) == 0)
        , _watcher([this](std::stop_token stop) { watch(stop); }) {}
    ~FifoTrap() { _watcher.request_stop(); }
    FifoTrap(const FifoTrap&) = delete;
    FifoTrap& operator=(const FifoTrap&) = delete;

    bool made() const { return _made; }
    // Someone opened the FIFO for reading.
    bool sprung() const {
        std::lock_guard guard(_lock);
        return _sprung;
    }

private:
    void watch(const std::stop_token& stop) {
        std::mutex waitLock;
        std::condition_variable_any wake;
        std::unique_lock waiting(waitLock);
        while (_made && !stop.stop_requested()) {
            const int fd = ::open(_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                {
                    std::lock_guard guard(_lock);
                    _sprung = true;
                }
                [[maybe_unused]] const ssize_t wrote = ::write(fd, _bait.data(), _bait.size());
                ::close(fd);
            }
            wake.wait_for(waiting, stop, std::chrono::milliseconds(20), [] { return false; });
        }
    }

    const std::filesystem::path _path;
    const std::string _bait;
    const bool _made;
    mutable std::mutex _lock;
    bool _sprung = false;
    std::jthread _watcher; // last: stopped and joined first
};

} // namespace berthline::test
