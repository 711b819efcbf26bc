#pragma once

#include <mutex>
#include <sys/types.h>

namespace berthline {

// A launched child. Signals go through a pidfd where the kernel has them, so
// a reaped child's recycled pid can never be hit; otherwise the handle's lock
// keeps signalling and reaping apart.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Called by the runner once the child exists.
    void attach(pid_t pid, int pidfd);
    // Reaps the child if it has exited; returns true once it has been reaped.
    // `block` waits for the exit.
    bool reap(bool block, int* status);

    bool isRunning() const;
    pid_t pid() const;
    int pidfd() const;
    // Sends `signal` if the child is launched and not yet reaped.
    void signal(int signal);

private:
    mutable std::mutex _stateLock;
    pid_t _pid = 0;
    int _pidfd = -1;
    bool _reaped = false;
};

} // namespace berthline
