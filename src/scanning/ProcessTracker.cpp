#include "scanning/ProcessTracker.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace berthline {

ProcessToken ProcessToken::make() {
    ProcessToken token;
    size_t filled = 0;
    while (filled < token.bytes.size()) {
        ssize_t n = ::getrandom(token.bytes.data() + filled, token.bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        filled += static_cast<size_t>(n);
    }
    // Version 4, variant 1, as in any random UUID.
    token.bytes[6] = static_cast<std::uint8_t>((token.bytes[6] & 0x0F) | 0x40);
    token.bytes[8] = static_cast<std::uint8_t>((token.bytes[8] & 0x3F) | 0x80);
    return token;
}

std::string ProcessToken::toString() const {
    char text[37];
    const auto& b = bytes;
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

std::size_t ProcessTokenHash::operator()(const ProcessToken& t) const noexcept {
    std::size_t h = 0;
    for (auto byte : t.bytes) {
        h = h * 131 + byte;
    }
    return h;
}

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

ProcessTracker& ProcessTracker::shared() {
    static ProcessTracker tracker;
    return tracker;
}

void ProcessTracker::registerChild(const std::shared_ptr<ChildProcess>& child,
                                   const ProcessToken& token) {
    std::lock_guard lock(_processesLock);
    _processes[token] = child;
}

void ProcessTracker::unregister(const ProcessToken& token) {
    std::lock_guard lock(_processesLock);
    _processes.erase(token);
}

void ProcessTracker::terminate(const ProcessToken& token) {
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard lock(_processesLock);
        auto it = _processes.find(token);
        if (it == _processes.end()) {
            return;
        }
        child = it->second;
    }
    child->signal(SIGTERM);
}

bool ProcessTracker::contains(const ProcessToken& token) const {
    std::lock_guard lock(_processesLock);
    return _processes.count(token) != 0;
}

std::size_t ProcessTracker::count() const {
    std::lock_guard lock(_processesLock);
    return _processes.size();
}

} // namespace berthline
