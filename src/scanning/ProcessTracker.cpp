#include "scanning/ProcessTracker.h"

#include <csignal>

namespace berthline {

ProcessTracker& ProcessTracker::shared() {
    // Never destroyed: a look-up left running on a folder that stopped
    // answering may start or end its child after the program has begun to
    // exit, and must not find the tracker gone.
    static ProcessTracker* tracker = new ProcessTracker();
    return *tracker;
}

void ProcessTracker::registerChild(const std::shared_ptr<ChildProcess>& child,
                                   const ProcessToken& token) {
    std::lock_guard lock(_processesLock);
    // A second child under the same token replaces the first.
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
        // This copy shares ownership, so the child object outlives the lock even if another thread
        // unregisters the token before the signal is sent.
        child = it->second;
    }
    child->signalGroup(SIGTERM);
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
