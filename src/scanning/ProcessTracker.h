#pragma once

#include "scanning/ChildProcess.h"
#include "scanning/ProcessToken.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace berthline {

// Every running child of the runner, by run token, so that the time-limit
// path (or anyone else) can stop it.
class ProcessTracker {
public:
    static ProcessTracker& shared();

    void registerChild(const std::shared_ptr<ChildProcess>& child, const ProcessToken& token);
    void unregister(const ProcessToken& token);
    // Asks the child and what it started to stop (SIGTERM to its process
    // group) if it is still running. A missing
    // entry is no error. The lock is not held while signalling.
    void terminate(const ProcessToken& token);

    bool contains(const ProcessToken& token) const;
    std::size_t count() const;

private:
    mutable std::mutex _processesLock;
    std::unordered_map<ProcessToken, std::shared_ptr<ChildProcess>, ProcessTokenHash> _processes;
};

} // namespace berthline
