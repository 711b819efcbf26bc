#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <unordered_map>

namespace berthline {

// A fresh random 128-bit identifier for one command run.
struct ProcessToken {
    std::array<std::uint8_t, 16> bytes{};

    static ProcessToken make();
    std::string toString() const; // UUID text form
    bool operator==(const ProcessToken&) const = default;
};

struct ProcessTokenHash {
    std::size_t operator()(const ProcessToken& t) const noexcept;
};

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

// Every running child of the runner, by run token, so that the time-limit
// path (or anyone else) can stop it.
class ProcessTracker {
public:
    static ProcessTracker& shared();

    void registerChild(const std::shared_ptr<ChildProcess>& child, const ProcessToken& token);
    void unregister(const ProcessToken& token);
    // Asks the child to stop (SIGTERM) if it is still running. A missing
    // entry is no error. The lock is not held while signalling.
    void terminate(const ProcessToken& token);

    bool contains(const ProcessToken& token) const;
    std::size_t count() const;

private:
    mutable std::mutex _processesLock;
    std::unordered_map<ProcessToken, std::shared_ptr<ChildProcess>, ProcessTokenHash> _processes;
};

} // namespace berthline
