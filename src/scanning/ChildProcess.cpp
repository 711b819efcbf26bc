#include "scanning/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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
}

bool ChildProcess::reap(bool block, int* status) {
    std::lock_guard lock(_stateLock);
    if (_reaped) {
        return true;
    }
    if (_pid <= 0) {
        return false;
    }
    for (;;) {
        pid_t r = ::waitpid(_pid, status, block ? 0 : WNOHANG);
        if (r == _pid) {
            _reaped = true;
            return true;
        }
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            // ECHILD: someone else reaped it (a SIGCHLD handler set to ignore).
            _reaped = true;
            if (status) {
                *status = 0;
            }
            return true;
        }
        return false;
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
