#include "scanning/ProcessRunner.h"

#include "scanning/Logger.h"
#include "scanning/PosixHandles.h"
#include "scanning/ProcessTracker.h"
#include "scanning/TextParsing.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace berthline {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::vector<std::string> buildEnvironment(const EnvironmentOverrides& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        size_t eq = entry.find('=');
        std::string name(entry.substr(0, eq));
        if (overrides.count(name) == 0) {
            env.emplace_back(entry);
        }
    }
    for (const auto& [name, value] : overrides) {
        env.push_back(name + "=" + value);
    }
    return env;
}

std::vector<char*> pointerArray(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

int openPidfd(pid_t pid) {
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    return fd >= 0 ? static_cast<int>(fd) : -1;
}

CommandResult failure(std::string message) {
    return CommandResult{CommandResult::Status::Failed,
                         {},
                         {},
                         std::nullopt,
                         ScanError::lsofFailed(std::move(message))};
}

std::chrono::milliseconds graceDuration() {
    return std::chrono::milliseconds(static_cast<long long>(kTerminationGraceSeconds * 1000));
}

int remainingMs(SteadyClock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now());
    if (left.count() <= 0) {
        return 0;
    }
    // Round up so a wait never ends a hair early and spins.
    return static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
}

struct RunLimits {
    std::optional<SteadyClock::time_point> deadline;
    std::stop_token stop;
    std::string description; // for the time-out line
};

// ---- Launching -------------------------------------------------------------

struct LaunchedChild {
    std::shared_ptr<ChildProcess> child;
    Fd out;
    Fd err;
};

// Starts the command with both output pipes, in a process group of its own
// (so that everything it starts can be ended with it), registered under
// `token`. The error text when it cannot be started.
std::optional<LaunchedChild> launch(const std::string& executable,
                                    const std::vector<std::string>& args,
                                    const std::optional<EnvironmentOverrides>& environment,
                                    const ProcessToken& token, std::string& error) {
    auto outPipe = makePipe();
    auto errPipe = makePipe();
    if (!outPipe || !errPipe) {
        error = "Could not start " + executable + ": " + std::strerror(errno);
        return std::nullopt;
    }

    SpawnFileActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), outPipe->write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), errPipe->write.get(), STDERR_FILENO);
    // Nothing else of ours leaks into the tool, whatever the rest of the
    // program opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

    SpawnAttributes attributes;
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) {
        sigaddset(&defaults, sig);
    }
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    posix_spawnattr_setsigmask(attributes.get(), &emptyMask);
    posix_spawnattr_setpgroup(attributes.get(), 0);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                   POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argStrings;
    argStrings.reserve(args.size() + 1);
    argStrings.push_back(executable);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = pointerArray(argStrings);

    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    char** childEnv = environ;
    if (environment) {
        envStrings = buildEnvironment(*environment);
        envp = pointerArray(envStrings);
        childEnv = envp.data();
    }

    auto& tracker = ProcessTracker::shared();
    auto child = std::make_shared<ChildProcess>();
    tracker.registerChild(child, token);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(),
                           childEnv);
    if (rc != 0) {
        tracker.unregister(token);
        error = "Could not start " + executable + ": " + std::strerror(rc);
        return std::nullopt;
    }
    child->attach(pid, openPidfd(pid));
    // Only the child holds the write ends now.
    return LaunchedChild{std::move(child), std::move(outPipe->read), std::move(errPipe->read)};
}

// ---- Reading the output ----------------------------------------------------

// One of the child's output pipes, read without blocking.
class OutputPipe {
public:
    explicit OutputPipe(Fd fd)
        : _fd(std::move(fd)) {
        ::fcntl(_fd.get(), F_SETFL, O_NONBLOCK);
    }

    bool isOpen() const { return _fd.valid(); }
    int fd() const { return _fd.get(); }
    std::string& bytes() { return _bytes; }
    // Stops reading; a child still writing gets SIGPIPE.
    void close() { _fd.reset(); }

    // Reads what is there, a bounded amount per call so that a child that
    // writes without pause cannot keep the run from looking at its limits.
    // False on a read error; end of file closes the pipe.
    bool drain() {
        char buffer[65536];
        for (int reads = 0; reads < 16; ++reads) {
            ssize_t n = ::read(_fd.get(), buffer, sizeof buffer);
            if (n > 0) {
                _bytes.append(buffer, static_cast<size_t>(n));
                if (static_cast<size_t>(n) < sizeof buffer) {
                    return true;
                }
                continue;
            }
            if (n == 0) {
                close();
                return true;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return true;
            }
            return false;
        }
        return true;
    }

private:
    Fd _fd;
    std::string _bytes;
};

// ---- Ending a run early ----------------------------------------------------

// The schedule of a run that must end before its child does: the child's
// process group is asked to stop (SIGTERM) and killed when the grace is over.
// Once the child has exited, pipes still held by a descendant that left the
// group are waited for during one more grace, no longer.
class Termination {
public:
    bool requested() const { return _requested; }

    void request(ChildProcess& child) {
        if (_requested) {
            return;
        }
        _requested = true;
        child.signalGroup(SIGTERM);
        _killAt = SteadyClock::now() + graceDuration();
    }

    // Kills the group once the grace is over, whether or not the child itself
    // has exited: what it started may still run. Call on every turn.
    void escalate(ChildProcess& child) {
        if (_killAt && SteadyClock::now() >= *_killAt) {
            child.signalGroup(SIGKILL);
            _killAt.reset();
        }
    }

    // True once pipes held past the child's exit have had their grace.
    bool shouldAbandonPipes(bool exited) {
        if (!_requested || !exited) {
            return false;
        }
        if (!_abandonAt) {
            _abandonAt = SteadyClock::now() + graceDuration();
            return false;
        }
        return SteadyClock::now() >= *_abandonAt;
    }

    // The next moment this schedule has to act.
    std::optional<SteadyClock::time_point> nextWake() const {
        if (_killAt && _abandonAt) {
            return std::min(*_killAt, *_abandonAt);
        }
        return _killAt ? _killAt : _abandonAt;
    }

private:
    bool _requested = false;
    std::optional<SteadyClock::time_point> _killAt;
    std::optional<SteadyClock::time_point> _abandonAt;
};

// Why a run ended before its child finished on its own terms, if it did.
enum class Ending { Normal, TimedOut, Cancelled, TooMuchOutput, ReadFailed };

// Wakes the run's wait when the caller asks it to stop.
class StopWake {
public:
    explicit StopWake(const std::stop_token& stop) {
        if (!stop.stop_possible()) {
            return;
        }
        _event.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (_event.valid()) {
            int efd = _event.get();
            _onStop.emplace(stop, std::function<void()>([efd] {
                                std::uint64_t one = 1;
                                ssize_t ignored = ::write(efd, &one, sizeof one);
                                (void)ignored;
                            }));
        }
    }

    bool valid() const { return _event.valid(); }
    int fd() const { return _event.get(); }
    void clear() {
        std::uint64_t value = 0;
        ssize_t ignored = ::read(_event.get(), &value, sizeof value);
        (void)ignored;
    }

private:
    Fd _event;
    std::optional<std::stop_callback<std::function<void()>>> _onStop;
};

// ---- Waiting for the child -------------------------------------------------

// Reads both pipes until they close and the child has exited, watching the
// time limit, the stop request and the output ceiling throughout. Leaves the
// child unreaped.
class ChildWait {
public:
    ChildWait(LaunchedChild& launched, const RunLimits& limits)
        : _child(*launched.child)
        , _limits(limits)
        , _out(std::move(launched.out))
        , _err(std::move(launched.err))
        , _stopWake(limits.stop) {}

    Ending run() {
        while (_out.isOpen() || _err.isOpen() || !_exited) {
            if (!_exited && _child.hasExited()) {
                _exited = true;
                continue;
            }
            checkLimits();
            _termination.escalate(_child);
            if (_termination.shouldAbandonPipes(_exited)) {
                break;
            }
            if (!waitOnce()) {
                end(Ending::ReadFailed);
                break;
            }
        }
        return _ending;
    }

    std::string& output() { return _out.bytes(); }
    std::string& errorOutput() { return _err.bytes(); }
    int readError() const { return _readError; }

private:
    void end(Ending why) {
        if (_ending == Ending::Normal) {
            _ending = why;
        }
        _termination.request(_child);
    }

    // The stop request, the limit and the ceiling are noticed whatever the
    // pipes do.
    void checkLimits() {
        if (_termination.requested()) {
            return;
        }
        if (_limits.stop.stop_requested()) {
            end(Ending::Cancelled);
        } else if (_limits.deadline && SteadyClock::now() >= *_limits.deadline) {
            end(Ending::TimedOut);
            Logger::shell().error("Process timed out: %s", _limits.description.c_str());
        } else if (_out.bytes().size() + _err.bytes().size() > kMaxOutputBytes) {
            end(Ending::TooMuchOutput);
            _out.close();
            _err.close();
        }
    }

    // One poll and what it found; false when poll or a read failed.
    bool waitOnce() {
        pollfd fds[4];
        nfds_t n = 0;
        int outIndex = -1, errIndex = -1, pidIndex = -1, stopIndex = -1;
        if (_out.isOpen()) {
            outIndex = static_cast<int>(n);
            fds[n++] = {_out.fd(), POLLIN, 0};
        }
        if (_err.isOpen()) {
            errIndex = static_cast<int>(n);
            fds[n++] = {_err.fd(), POLLIN, 0};
        }
        const int pidfd = _child.pidfd();
        if (!_exited && pidfd >= 0) {
            pidIndex = static_cast<int>(n);
            fds[n++] = {pidfd, POLLIN, 0};
        }
        if (_stopWake.valid() && !_termination.requested()) {
            stopIndex = static_cast<int>(n);
            fds[n++] = {_stopWake.fd(), POLLIN, 0};
        }

        int timeout = -1;
        auto consider = [&timeout](std::optional<SteadyClock::time_point> t) {
            if (t) {
                int ms = remainingMs(*t);
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            }
        };
        if (!_termination.requested()) {
            consider(_limits.deadline);
        }
        consider(_termination.nextWake());
        if (!_exited && pidfd < 0) {
            // No pidfd: look for the exit now and then.
            timeout = timeout < 0 ? 10 : std::min(timeout, 10);
        }

        if (::poll(fds, n, timeout) < 0) {
            if (errno == EINTR) {
                return true;
            }
            _readError = errno;
            return false;
        }
        if (outIndex >= 0 && fds[outIndex].revents && !_out.drain()) {
            _readError = errno;
            return false;
        }
        if (errIndex >= 0 && fds[errIndex].revents && !_err.drain()) {
            _readError = errno;
            return false;
        }
        if (pidIndex >= 0 && fds[pidIndex].revents) {
            _exited = _child.hasExited();
        }
        if (stopIndex >= 0 && fds[stopIndex].revents) {
            _stopWake.clear();
        }
        return true;
    }

    ChildProcess& _child;
    const RunLimits& _limits;
    OutputPipe _out;
    OutputPipe _err;
    StopWake _stopWake;
    Termination _termination;
    bool _exited = false;
    Ending _ending = Ending::Normal;
    int _readError = 0;
};

// ---- The result ------------------------------------------------------------

// The caller's answer from how the child ended and what it wrote.
CommandResult makeResult(const std::string& executable, std::optional<int> waitStatus,
                         std::string out, std::string err) {
    if (!waitStatus) {
        return failure("Could not read the exit status of " + executable + ": " +
                       std::strerror(ECHILD));
    }
    CommandResult result;
    result.output = decodeUtf8Lossy(std::move(out));
    int status = 0;
    if (WIFEXITED(*waitStatus)) {
        status = WEXITSTATUS(*waitStatus);
        result.exitCode = status;
    } else if (WIFSIGNALED(*waitStatus)) {
        status = WTERMSIG(*waitStatus);
    }
    if (status == 0 && result.exitCode) {
        result.status = CommandResult::Status::Succeeded;
        return result;
    }
    result.errorOutput = decodeUtf8Lossy(std::move(err));
    Logger::shell().debug("Process exit %d: %s — %s", status, executable.c_str(),
                          result.errorOutput.c_str());
    result.status = CommandResult::Status::Failed;
    result.error = ScanError::lsofFailed(executable + " exited with " + std::to_string(status));
    return result;
}

CommandResult run(const std::string& executable, const std::vector<std::string>& args,
                  const std::optional<EnvironmentOverrides>& environment, const ProcessToken& token,
                  const RunLimits& limits) {
    std::string launchError;
    std::optional<LaunchedChild> launched =
        launch(executable, args, environment, token, launchError);
    if (!launched) {
        return failure(std::move(launchError));
    }
    ChildProcess& child = *launched->child;

    ChildWait wait(*launched, limits);
    const Ending ending = wait.run();
    if (ending != Ending::Normal) {
        // Nothing the command started may outlive a run that was cut short.
        child.signalGroup(SIGKILL);
    }
    const std::optional<int> waitStatus = child.reap();
    ProcessTracker::shared().unregister(token);

    switch (ending) {
    case Ending::Cancelled:
        return CommandResult{CommandResult::Status::Cancelled, {}, {}, std::nullopt, std::nullopt};
    case Ending::TimedOut:
        return CommandResult{
            CommandResult::Status::Failed, {}, {}, std::nullopt, ScanError::lsofTimeout()};
    case Ending::TooMuchOutput:
        return failure(executable + " wrote more than " + std::to_string(kMaxOutputBytes >> 20) +
                       " MiB of output");
    case Ending::ReadFailed:
        return failure("Could not read the output of " + executable + ": " +
                       std::strerror(wait.readError()));
    case Ending::Normal:
        break;
    }
    return makeResult(executable, waitStatus, std::move(wait.output()),
                      std::move(wait.errorOutput()));
}

} // namespace

void restoreDefaultChildSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGCHLD, &action, nullptr);
}

std::string describeCommand(const std::string& executable, const std::vector<std::string>& args) {
    std::string text = executable;
    for (const auto& arg : args) {
        text += ' ';
        text += arg;
    }
    return text;
}

CommandResult runProcess(const std::string& executable, const std::vector<std::string>& args,
                         const std::optional<EnvironmentOverrides>& environment,
                         const ProcessToken& token) {
    return run(executable, args, environment, token, RunLimits{});
}

CommandResult runWithTimeout(const std::string& executable, const std::vector<std::string>& args,
                             const std::optional<EnvironmentOverrides>& environment,
                             double timeoutSeconds, std::stop_token stop) {
    const ProcessToken token = ProcessToken::make();
    RunLimits limits;
    limits.deadline =
        SteadyClock::now() +
        std::chrono::duration_cast<SteadyClock::duration>(
            std::chrono::duration<double>(std::min(std::max(0.0, timeoutSeconds), 1e7)));
    limits.stop = std::move(stop);
    limits.description = describeCommand(executable, args);
    CommandResult result = run(executable, args, environment, token, limits);
    // A no-op once the child has been reaped and unregistered; kept so that no
    // path can leave a live child behind.
    ProcessTracker::shared().terminate(token);
    return result;
}

} // namespace berthline
