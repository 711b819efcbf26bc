/*
 * Starts child processes with their standard output on a pipe and ties each child's life to its
 * TestProcess, which holds the pid and the read end, or -1 for either once it is gone. The
 * listener helpers start a program and take the port from its first output line. startWithPid
 * repeats a start until the wanted pid comes up, and runQuietly reads a command's output to the
 * end before it collects the exit status.
 */
#include "support/TestProcesses.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace berthline::test {

TestProcess TestProcess::start(const std::vector<std::string>& argv,
                               const std::filesystem::path& cwd) {
    TestProcess p;
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the started program. The copy made on standard
    // output below does not carry the flag, so that one survives.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return p;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (!cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    // posix_spawn takes non-const pointers, so they point into this copy, which must not change
    // once they are collected. The list needs at least one element, since args[0] is the program,
    // given as a path because PATH is not searched.
    std::vector<std::string> args = argv;
    std::vector<char*> ptrs;
    for (auto& a : args) {
        ptrs.push_back(a.data());
    }
    ptrs.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is closed by now. If it stayed open, readLine would never see the end
    // of the output.
    if (rc != 0) {
        ::close(fds[0]);
        return p;
    }
    p._pid = pid;
    p._stdout = fds[0];
    return p;
}

TestProcess::~TestProcess() {
    stop();
}

TestProcess::TestProcess(TestProcess&& other) noexcept
    : _pid(other._pid)
    , _stdout(other._stdout)
    , _buffer(std::move(other._buffer)) {
    // Without this reset the moved-from object's destructor would kill the child that now belongs
    // to the new owner.
    other._pid = -1;
    other._stdout = -1;
}

TestProcess& TestProcess::operator=(TestProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is killed and reaped before its pid is overwritten.
        stop();
        _pid = other._pid;
        _stdout = other._stdout;
        _buffer = std::move(other._buffer);
        other._pid = -1;
        other._stdout = -1;
    }
    return *this;
}

std::optional<std::string> TestProcess::readLine(std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer is checked before the clock and the pipe. If one read brings "80\nready\n",
        // this call returns "80" and the next returns "ready" at once, even with a timeout of
        // zero.
        auto nl = _buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = _buffer.substr(0, nl);
            _buffer.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || _stdout < 0) {
            return std::nullopt;
        }
        pollfd fd{_stdout, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the deadline check above ends the
        // loop.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[4096];
        ssize_t n = ::read(_stdout, chunk, sizeof chunk);
        // Zero means the output has ended; a last line without a newline is not returned.
        if (n <= 0) {
            return std::nullopt;
        }
        _buffer.append(chunk, static_cast<size_t>(n));
    }
}

std::optional<int> TestProcess::wait(std::chrono::milliseconds timeout) {
    if (_pid <= 0) {
        return std::nullopt;
    }
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // waitpid has no timeout of its own, so the child is polled every 5 ms. If time runs out
        // the child keeps running and wait may be called again.
        pid_t r = ::waitpid(_pid, &status, WNOHANG);
        if (r == _pid) {
            // Once reaped, the pid may be given to another process, so it is forgotten here and
            // stop cannot kill a stranger. Output still in the pipe is lost, so read it before
            // waiting.
            _pid = -1;
            if (_stdout >= 0) {
                ::close(_stdout);
                _stdout = -1;
            }
            // This is the raw wait status, to be read with WIFEXITED and WEXITSTATUS: exit code 1
            // arrives as 256.
            return status;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void TestProcess::stop() {
    if (_pid > 0) {
        ::kill(_pid, SIGKILL);
        int status = 0;
        // A signal can interrupt the wait; trying again keeps the killed child from staying a
        // zombie.
        while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
        _pid = -1;
    }
    if (_stdout >= 0) {
        ::close(_stdout);
        _stdout = -1;
    }
}

std::filesystem::path listenerProgram() {
    return BERTHLINE_TEST_LISTENER;
}

namespace {
std::optional<Listener> readPort(TestProcess process) {
    if (!process.valid()) {
        return std::nullopt;
    }
    auto line = process.readLine();
    if (!line || line->empty()) {
        return std::nullopt;
    }
    int port = std::atoi(line->c_str());
    // atoi gives 0 for text that is not a number, so such a line is refused here too. On each
    // early return the process parameter is destroyed, which stops the child.
    if (port <= 0 || port > 65535) {
        return std::nullopt;
    }
    return Listener{std::move(process), static_cast<std::uint16_t>(port)};
}
} // namespace

std::optional<Listener> startListener(const std::filesystem::path& cwd,
                                      const std::filesystem::path& program, int seconds) {
    std::string exe = program.empty() ? listenerProgram().string() : program.string();
    // Port 0 lets the kernel pick a free port, so listeners started side by side do not collide.
    return readPort(TestProcess::start({exe, "0", std::to_string(seconds)}, cwd));
}

std::optional<Listener> startListener(const ListenerOptions& options) {
    std::string exe =
        options.program.empty() ? listenerProgram().string() : options.program.string();
    std::vector<std::string> argv = {exe, std::to_string(options.port),
                                     std::to_string(options.seconds), options.address};
    if (options.reusePort) {
        argv.push_back("reuseport");
    }
    return readPort(TestProcess::start(argv, options.cwd));
}

std::optional<Listener> startPythonListener(const std::filesystem::path& cwd, int seconds) {
    // The alarm ends the script even if the test dies first. The explicit flush matters because
    // Python buffers output to a pipe, and readPort would wait in vain.
    std::string script = "import socket,sys,signal\n"
                         "signal.alarm(" +
                         std::to_string(seconds) +
                         ")\n"
                         "s=socket.socket()\n"
                         "s.bind(('127.0.0.1',0))\n"
                         "s.listen(8)\n"
                         "print(s.getsockname()[1],flush=True)\n"
                         "signal.pause()\n";
    return readPort(TestProcess::start({"/usr/bin/python3", "-c", script}, cwd));
}

std::optional<TestProcess> startWithPid(pid_t pid, const std::vector<std::string>& argv) {
    if (pid <= 1) {
        return std::nullopt;
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        {
            std::ofstream lastPid("/proc/sys/kernel/ns_last_pid");
            if (!lastPid) {
                return std::nullopt;
            }
            // The kernel hands out the next free pid after this value: for 4242, 4241 is written.
            lastPid << (pid - 1);
            // Flushing forces the write now, so that a refusal shows in the check below and the
            // value is set before the start.
            lastPid.flush();
            if (!lastPid) {
                return std::nullopt;
            }
        }
        TestProcess process = TestProcess::start(argv);
        // On a mismatch the destructor kills this child at the end of the turn, before the next of
        // at most 20 attempts.
        if (process.pid() == pid) {
            return process;
        }
        // Another process was forked in between; it is ours to stop only if we started it.
    }
    return std::nullopt;
}

bool runQuietly(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
    TestProcess p = TestProcess::start(argv, cwd);
    if (!p.valid()) {
        return false;
    }
    // Drain output so a chatty command cannot block on a full pipe.
    while (p.readLine(std::chrono::seconds(30))) {
    }
    // The loop above also ends when no full line comes for 30 seconds. A child still running after
    // this further wait counts as failed and is killed when p goes.
    auto status = p.wait(std::chrono::seconds(30));
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

} // namespace berthline::test
