#pragma once

#include "scanning/ListeningSockets.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace berthline::test {

// A child process started by a test; killed and reaped when the object goes.
class TestProcess {
public:
    // Starts argv[0] (a path) with the given arguments in `cwd`, standard
    // output on a pipe the test can read.
    static TestProcess start(const std::vector<std::string>& argv,
                             const std::filesystem::path& cwd = {});
    TestProcess() = default;
    ~TestProcess();
    TestProcess(TestProcess&& other) noexcept;
    TestProcess& operator=(TestProcess&& other) noexcept;
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    pid_t pid() const { return _pid; }
    bool valid() const { return _pid > 0; }
    // The next line of standard output, waiting up to `timeout`.
    std::optional<std::string>
    readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the exit; returns the raw wait status, or nothing after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void stop(); // SIGKILL and reap

private:
    pid_t _pid = -1;
    int _stdout = -1;
    std::string _buffer;
};

// A loopback listener that exits by itself after `seconds`; its port is read
// from its first line. `program` lets a test run it under another name (a
// symlink called "node", say).
struct Listener {
    TestProcess process;
    std::uint16_t port = 0;
};
std::optional<Listener> startListener(const std::filesystem::path& cwd = {},
                                      const std::filesystem::path& program = {}, int seconds = 60);

// The listener helper with its other binds: `address` is "v4" (127.0.0.1),
// "v6" (::1), or "any4" / "any6" (the wildcard address, tied to the loopback
// device); `reusePort` lets a second listener share `port` (0: a free one).
struct ListenerOptions {
    std::filesystem::path cwd;
    std::filesystem::path program;
    std::string address = "v4";
    bool reusePort = false;
    std::uint16_t port = 0;
    int seconds = 60;
};
std::optional<Listener> startListener(const ListenerOptions& options);

// The listener helper built with the tests.
std::filesystem::path listenerProgram();

// A python3 listener on loopback (the process is named like python3.x).
std::optional<Listener> startPythonListener(const std::filesystem::path& cwd, int seconds = 60);

// A listener on a port the scanner lists. The kernel picks ephemeral ports
// from a range (32768-60999 by default) that reaches past the highest port
// the scanner accepts, so start again until the port is in range; the
// listeners started in vain are stopped as they go.
template <typename Start>
std::optional<Listener> startListenerInRange(Start start) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::optional<Listener> listener = start();
        if (!listener) {
            return std::nullopt;
        }
        if (listener->port >= kLowestServerPort && listener->port <= kHighestServerPort) {
            return listener;
        }
    }
    return std::nullopt;
}

// Starts `argv` as process id `pid`, the way a recycled id reaches an
// unrelated program: the kernel hands out the id after the one written to
// /proc/sys/kernel/ns_last_pid. Needs root (CAP_SYS_ADMIN); nothing when the
// write is refused or another process took the id first.
std::optional<TestProcess> startWithPid(pid_t pid, const std::vector<std::string>& argv);

// Runs a command to completion (no shell); true when it exits 0.
bool runQuietly(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {});

} // namespace berthline::test
