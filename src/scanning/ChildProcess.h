#pragma once

#include <mutex>
#include <optional>
#include <sys/types.h>

namespace berthline {

// A launched child, leader of its own process group. Signals to the child go
// through a pidfd where the kernel has them, so a reaped child's recycled pid
// can never be hit; otherwise the handle's lock keeps signalling and reaping
// apart. The group is signalled only while the child is unreaped: its zombie
// keeps the group id reserved, so the signal can only reach what the child
// started.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Called by the runner once the child exists. A group signal asked for
    // before then (the child is registered before it is spawned) is sent now.
    void attach(pid_t pid, int pidfd);

    // True once the child has ended. Does not reap it, so that its group can
    // still be signalled safely.
    bool hasExited();
    // Waits for the child and reaps it. The wait status, or nothing when the
    // status has been lost (someone else reaped the child, as the kernel does
    // when SIGCHLD is ignored).
    std::optional<int> reap();

    bool isRunning() const;
    pid_t pid() const;
    int pidfd() const;
    // Sends `signal` to the child if it is launched and not yet reaped.
    void signal(int signal);
    // Sends `signal` to the child's whole process group (the child and every
    // descendant that stayed in it) if the child is not yet reaped; before
    // the child is attached, the signal waits for `attach`.
    void signalGroup(int signal);

private:
    // With the lock held.
    void sendToGroup(int signal);

    mutable std::mutex _stateLock;
    pid_t _pid = 0;
    int _pidfd = -1;
    int _pendingGroupSignal = 0; // asked for before attach
    bool _exited = false;
    bool _reaped = false;
    // Reaped by someone else: the pid may already name another process.
    bool _lost = false;
    std::optional<int> _status;
};

} // namespace berthline
