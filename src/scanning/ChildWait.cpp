#include "scanning/ChildWait.h"

#include "base/Logger.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace berthline {

namespace {

using SteadyClock = std::chrono::steady_clock;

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

// ---- RunEnding a run early ----------------------------------------------------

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
            _giveUpAt = SteadyClock::now() + graceDuration();
        }
    }

    // True once a child killed a grace ago has still not ended: one stuck in
    // the kernel (on a folder that stopped answering) outlives SIGKILL, and
    // is not waited for.
    bool shouldAbandonChild() const { return _giveUpAt && SteadyClock::now() >= *_giveUpAt; }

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
        std::optional<SteadyClock::time_point> next;
        for (const auto& at : {_killAt, _abandonAt, _giveUpAt}) {
            if (at && (!next || *at < *next)) {
                next = at;
            }
        }
        return next;
    }

private:
    bool _requested = false;
    std::optional<SteadyClock::time_point> _killAt;
    std::optional<SteadyClock::time_point> _abandonAt;
    std::optional<SteadyClock::time_point> _giveUpAt;
};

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

    RunEnding run() {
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
            if (!_exited && _termination.shouldAbandonChild()) {
                _childLeft = true;
                break;
            }
            if (!waitOnce()) {
                end(RunEnding::ReadFailed);
                break;
            }
        }
        return _ending;
    }

    std::string& output() { return _out.bytes(); }
    std::string& errorOutput() { return _err.bytes(); }
    int readError() const { return _readError; }
    bool childLeft() const { return _childLeft; }

private:
    void end(RunEnding why) {
        if (_ending == RunEnding::Normal) {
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
            end(RunEnding::Cancelled);
        } else if (_limits.deadline && SteadyClock::now() >= *_limits.deadline) {
            end(RunEnding::TimedOut);
            Logger::shell().error("Process timed out: %s", _limits.description.c_str());
        } else if (_out.bytes().size() + _err.bytes().size() > kMaxOutputBytes) {
            end(RunEnding::TooMuchOutput);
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
    RunEnding _ending = RunEnding::Normal;
    int _readError = 0;
    bool _childLeft = false;
};

} // namespace

WaitOutcome waitForChild(LaunchedChild& launched, const RunLimits& limits) {
    ChildWait wait(launched, limits);
    WaitOutcome outcome;
    outcome.ending = wait.run();
    outcome.output = std::move(wait.output());
    outcome.errorOutput = std::move(wait.errorOutput());
    outcome.readError = wait.readError();
    outcome.childLeft = wait.childLeft();
    return outcome;
}

} // namespace berthline
