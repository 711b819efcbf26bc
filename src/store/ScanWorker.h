#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace berthline {

// One thread kept for the store's scans, so that a scan every few seconds
// does not start and end a thread each time (on a virtual machine that costs
// more than the scan's own system calls). It runs one job at a time and
// refuses a job while busy; the store then starts a thread of its own for it,
// as when a cancelled scan has not returned yet.
class ScanWorker {
public:
    ScanWorker();
    // Waits for the job in hand, if any, to return.
    ~ScanWorker();
    ScanWorker(const ScanWorker&) = delete;
    ScanWorker& operator=(const ScanWorker&) = delete;

    // Hands `job` to the thread; false, with `job` left untouched, while the
    // thread is still on another one.
    bool tryRun(std::function<void()>& job);

private:
    void loop(std::stop_token stop);

    std::mutex _lock;
    std::condition_variable_any _wake;
    std::function<void()> _job;
    bool _busy = false;
    std::jthread _thread; // last: started once the members above exist
};

} // namespace berthline
