#pragma once

#include "scanning/PortScanning.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

namespace berthline::test {

// A scanner that plays back queued results. While held, a scan blocks until it
// is released or its stop token is triggered; either way it then returns the
// next result, as a cancelled live scan still runs to its end.
class ScriptedScanner final : public PortScanning {
public:
    using SteadyTime = std::chrono::steady_clock::time_point;

    ScanResult scan(std::stop_token stop) override;

    // Returned by the next scans, in order; when the queue is empty a scan
    // returns the fallback (a success with no entries unless set).
    void enqueue(ScanResult result);
    void setFallback(ScanResult result);
    // The next scan throws `error` instead of returning, as no real scanner
    // should.
    void throwNext(std::exception_ptr error);

    void hold();    // scans block from now on
    void release(); // blocked and later scans go through

    int calls() const;      // scans started
    int stopsSeen() const;  // scans that ended with a stop request
    int blockedNow() const; // scans waiting in hold right now
    std::vector<SteadyTime> callTimes() const;
    // Waits until at least `n` scans have started, running the event loop
    // (on the GUI thread only).
    bool waitForCalls(int n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits until `n` scans are blocked in hold.
    bool waitForBlocked(int n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    mutable std::mutex _lock;
    mutable std::condition_variable_any _changed;
    std::deque<ScanResult> _queue;
    std::optional<ScanResult> _fallback;
    std::exception_ptr _throwNext;
    bool _held = false;
    int _blocked = 0;
    int _stopsSeen = 0;
    std::vector<SteadyTime> _callTimes;
};

} // namespace berthline::test
