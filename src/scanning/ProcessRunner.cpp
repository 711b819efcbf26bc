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

// Reads what is there; returns false at end of file or on a hard error.
bool drain(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            if (static_cast<size_t>(n) < sizeof buffer) {
                return true;
            }
            continue;
        }
        if (n == 0) {
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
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

CommandResult run(const std::string& executable, const std::vector<std::string>& args,
                  const std::optional<EnvironmentOverrides>& environment, const ProcessToken& token,
                  const RunLimits& limits) {
    auto& tracker = ProcessTracker::shared();

    auto outPipe = makePipe();
    auto errPipe = makePipe();
    if (!outPipe || !errPipe) {
        return CommandResult{
            CommandResult::Status::Failed,
            {},
            {},
            std::nullopt,
            ScanError::lsofFailed("Could not start " + executable + ": " + std::strerror(errno))};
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
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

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

    auto child = std::make_shared<ChildProcess>();
    tracker.registerChild(child, token);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(),
                           childEnv);
    if (rc != 0) {
        tracker.unregister(token);
        return CommandResult{
            CommandResult::Status::Failed,
            {},
            {},
            std::nullopt,
            ScanError::lsofFailed("Could not start " + executable + ": " + std::strerror(rc))};
    }
    child->attach(pid, openPidfd(pid));

    // Only the child holds the write ends now.
    outPipe->write.reset();
    errPipe->write.reset();
    ::fcntl(outPipe->read.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(errPipe->read.get(), F_SETFL, O_NONBLOCK);

    // A stop request wakes the poll below through this descriptor.
    Fd stopEvent;
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    if (limits.stop.stop_possible()) {
        stopEvent.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (stopEvent.valid()) {
            int efd = stopEvent.get();
            onStop.emplace(limits.stop, std::function<void()>([efd] {
                               std::uint64_t one = 1;
                               ssize_t ignored = ::write(efd, &one, sizeof one);
                               (void)ignored;
                           }));
        }
    }

    std::string out;
    std::string err;
    bool outOpen = true;
    bool errOpen = true;
    bool exited = false;
    int waitStatus = 0;
    bool timedOut = false;
    bool cancelled = false;
    std::optional<SteadyClock::time_point> killAt;    // SIGKILL due
    std::optional<SteadyClock::time_point> abandonAt; // stop waiting for the pipes
    const int pidfd = child->pidfd();

    auto requestTermination = [&] {
        tracker.terminate(token);
        killAt = SteadyClock::now() +
                 std::chrono::milliseconds(static_cast<long long>(kTerminationGraceSeconds * 1000));
    };

    while (outOpen || errOpen || !exited) {
        if (!exited && child->reap(false, &waitStatus)) {
            exited = true;
            continue;
        }
        // The stop request and the limit are noticed whatever the pipes do.
        if (!timedOut && !cancelled) {
            if (limits.stop.stop_requested()) {
                cancelled = true;
                requestTermination();
            } else if (limits.deadline && SteadyClock::now() >= *limits.deadline) {
                timedOut = true;
                requestTermination();
                Logger::shell().error("Process timed out: %s", limits.description.c_str());
            }
        }
        if (killAt && !exited && SteadyClock::now() >= *killAt) {
            child->signal(SIGKILL);
            killAt.reset();
        }
        if ((timedOut || cancelled) && exited) {
            // A grandchild may still hold the pipes; give it the grace, no more.
            if (!abandonAt) {
                abandonAt = SteadyClock::now() + std::chrono::milliseconds(static_cast<long long>(
                                                     kTerminationGraceSeconds * 1000));
            } else if (SteadyClock::now() >= *abandonAt) {
                break;
            }
        }

        pollfd fds[4];
        nfds_t n = 0;
        int outIndex = -1, errIndex = -1, pidIndex = -1, stopIndex = -1;
        if (outOpen) {
            outIndex = static_cast<int>(n);
            fds[n++] = {outPipe->read.get(), POLLIN, 0};
        }
        if (errOpen) {
            errIndex = static_cast<int>(n);
            fds[n++] = {errPipe->read.get(), POLLIN, 0};
        }
        if (!exited && pidfd >= 0) {
            pidIndex = static_cast<int>(n);
            fds[n++] = {pidfd, POLLIN, 0};
        }
        if (stopEvent.valid() && !cancelled && !timedOut) {
            stopIndex = static_cast<int>(n);
            fds[n++] = {stopEvent.get(), POLLIN, 0};
        }

        int timeout = -1;
        auto consider = [&timeout](std::optional<SteadyClock::time_point> t) {
            if (t) {
                int ms = remainingMs(*t);
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            }
        };
        if (!timedOut && !cancelled) {
            consider(limits.deadline);
        }
        if (!exited) {
            consider(killAt);
        }
        consider(abandonAt);
        if (!exited && pidfd < 0) {
            // No pidfd: look for the exit now and then.
            timeout = timeout < 0 ? 10 : std::min(timeout, 10);
        }

        int ready = ::poll(fds, n, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (outIndex >= 0 && fds[outIndex].revents) {
            outOpen = drain(outPipe->read.get(), out);
        }
        if (errIndex >= 0 && fds[errIndex].revents) {
            errOpen = drain(errPipe->read.get(), err);
        }
        if (pidIndex >= 0 && fds[pidIndex].revents) {
            exited = child->reap(true, &waitStatus);
        }
        if (stopIndex >= 0 && fds[stopIndex].revents) {
            std::uint64_t value = 0;
            ssize_t ignored = ::read(stopEvent.get(), &value, sizeof value);
            (void)ignored;
        }
    }
    if (!exited) {
        // Only reached when poll itself failed: make sure nothing is left behind.
        child->signal(SIGKILL);
        child->reap(true, &waitStatus);
    }
    tracker.unregister(token);

    if (cancelled) {
        return CommandResult{CommandResult::Status::Cancelled, {}, {}, std::nullopt, std::nullopt};
    }
    if (timedOut) {
        return CommandResult{
            CommandResult::Status::Failed, {}, {}, std::nullopt, ScanError::lsofTimeout()};
    }

    CommandResult result;
    result.output = isValidUtf8(out) ? std::move(out) : std::string();
    int status = 0;
    if (WIFEXITED(waitStatus)) {
        status = WEXITSTATUS(waitStatus);
        result.exitCode = status;
    } else if (WIFSIGNALED(waitStatus)) {
        status = WTERMSIG(waitStatus);
    }
    if (status == 0 && result.exitCode) {
        result.status = CommandResult::Status::Succeeded;
        return result;
    }
    result.errorOutput = isValidUtf8(err) ? std::move(err) : std::string();
    Logger::shell().debug("Process exit %d: %s — %s", status, executable.c_str(),
                          result.errorOutput.c_str());
    result.status = CommandResult::Status::Failed;
    result.error = ScanError::lsofFailed(executable + " exited with " + std::to_string(status));
    return result;
}

} // namespace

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
