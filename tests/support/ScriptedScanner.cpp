/*
 * Plays back results that a test prepared, in place of a real port scan. Each scan() records its
 * start, waits while held, then throws the pending error, takes the front of the queue or falls
 * back, in that order. One mutex guards all the state, so the test can steer and count scans
 * running on another thread.
 */
#include "support/ScriptedScanner.h"

#include <QTest>

#include <utility>

namespace berthline::test {

ScanResult ScriptedScanner::scan(std::stop_token stop) {
    std::unique_lock lock(_lock);
    // Recorded before the hold, so calls() includes scans that are still blocked.
    _callTimes.push_back(std::chrono::steady_clock::now());
    _changed.notify_all();
    if (_held) {
        ++_blocked;
        _changed.notify_all();
        // A stop request ends this wait but leaves _held set, so the next scan blocks again until
        // release().
        _changed.wait(lock, stop, [this] { return !_held; });
        --_blocked;
    }
    if (stop.stop_requested()) {
        ++_stopsSeen;
    }
    _changed.notify_all();
    if (_throwNext) {
        // Cleared as it is taken, so one scan throws and the queue stays untouched: with one
        // result queued, the first scan throws and the second returns it.
        std::exception_ptr error = std::exchange(_throwNext, nullptr);
        lock.unlock();
        std::rethrow_exception(error);
    }
    if (!_queue.empty()) {
        ScanResult next = std::move(_queue.front());
        _queue.pop_front();
        return next;
    }
    // The fallback is copied, not moved, so it can serve any number of scans.
    return _fallback ? *_fallback : ScanResult::success({}, ScanDiagnostics{});
}

void ScriptedScanner::enqueue(ScanResult result) {
    std::lock_guard lock(_lock);
    _queue.push_back(std::move(result));
}

void ScriptedScanner::setFallback(ScanResult result) {
    std::lock_guard lock(_lock);
    _fallback = std::move(result);
}

void ScriptedScanner::throwNext(std::exception_ptr error) {
    std::lock_guard lock(_lock);
    _throwNext = std::move(error);
}

void ScriptedScanner::hold() {
    std::lock_guard lock(_lock);
    _held = true;
}

void ScriptedScanner::release() {
    std::lock_guard lock(_lock);
    _held = false;
    _changed.notify_all();
}

int ScriptedScanner::calls() const {
    std::lock_guard lock(_lock);
    return static_cast<int>(_callTimes.size());
}

int ScriptedScanner::stopsSeen() const {
    std::lock_guard lock(_lock);
    return _stopsSeen;
}

int ScriptedScanner::blockedNow() const {
    std::lock_guard lock(_lock);
    return _blocked;
}

std::vector<ScriptedScanner::SteadyTime> ScriptedScanner::callTimes() const {
    std::lock_guard lock(_lock);
    return _callTimes;
}

// Both waits run the event loop: a scan's body starts on a later turn of it.
bool ScriptedScanner::waitForCalls(int n, std::chrono::milliseconds timeout) const {
    // The mutex is held only inside calls(), so scans can progress between checks.
    return QTest::qWaitFor([&] { return calls() >= n; }, static_cast<int>(timeout.count()));
}

bool ScriptedScanner::waitForBlocked(int n, std::chrono::milliseconds timeout) const {
    return QTest::qWaitFor([&] { return blockedNow() >= n; }, static_cast<int>(timeout.count()));
}

} // namespace berthline::test
