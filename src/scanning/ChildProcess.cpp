#include "scanning/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

namespace berthline {

ChildProcess::~ChildProcess() {
    if (_pidfd >= 0) {
        ::close(_pidfd);
    }
}

void ChildProcess::attach(pid_t pid, int pidfd) {
    std::lock_guard lock(_stateLock);
    _pid = pid;
    _pidfd = pidfd;
    if (_pendingGroupSignal != 0) {
        sendToGroup(std::exchange(_pendingGroupSignal, 0));
    }
}

void ChildProcess::sendToGroup(int sig) {
    // The child leads its group, so the group id is its pid. 0 would mean our
    // own group and 1 every process there is; neither is ever a child's.
    if (_pid <= 1 || _reaped) {
        return;
    }
    if (::kill(-_pid, sig) != 0 && _pidfd >= 0) {
        // No group to reach (the child left it): the child itself still counts.
        ::syscall(SYS_pidfd_send_signal, _pidfd, sig, nullptr, 0);
    }
}

bool ChildProcess::hasExited() {
    std::lock_guard lock(_stateLock);
    if (_exited || _reaped) {
        return true;
    }
    if (_pid <= 0) {
        return false;
    }
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            // si_pid stays 0 while the child runs.
            _exited = info.si_pid == _pid;
            return _exited;
        }
        if (errno == EINTR) {
            continue;
        }
        // ECHILD: the child is gone and its status with it.
        _exited = true;
        _reaped = true;
        _lost = true;
        return true;
    }
}

std::optional<int> ChildProcess::reap() {
    std::lock_guard lock(_stateLock);
    if (_reaped) {
        return _lost ? std::nullopt : _status;
    }
    if (_pid <= 0) {
        return std::nullopt;
    }
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(_pid, &status, 0);
        if (r == _pid) {
            _exited = true;
            _reaped = true;
            _status = status;
            return _status;
        }
        if (r < 0 && errno == EINTR) {
            continue;
        }
        // ECHILD: reaped elsewhere; the exit status cannot be known.
        _exited = true;
        _reaped = true;
        _lost = true;
        return std::nullopt;
    }
}

bool ChildProcess::isRunning() const {
    std::lock_guard lock(_stateLock);
    return _pid > 0 && !_reaped;
}

pid_t ChildProcess::pid() const {
    std::lock_guard lock(_stateLock);
    return _pid;
}

int ChildProcess::pidfd() const {
    std::lock_guard lock(_stateLock);
    return _pidfd;
}

void ChildProcess::signalGroup(int sig) {
    std::lock_guard lock(_stateLock);
    if (_pid == 0 && !_reaped) {
        // Registered, not yet spawned (or spawned, not yet attached): a
        // terminate in that window must not be lost.
        _pendingGroupSignal = sig;
        return;
    }
    sendToGroup(sig);
}

void ChildProcess::signal(int sig) {
    std::lock_guard lock(_stateLock);
    if (_pid <= 0 || _reaped) {
        return;
    }
    if (_pidfd >= 0) {
        ::syscall(SYS_pidfd_send_signal, _pidfd, sig, nullptr, 0);
    } else {
        ::kill(_pid, sig);
    }
}

} // namespace berthline
