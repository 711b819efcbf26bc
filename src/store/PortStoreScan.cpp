#include "store/PortStore.h"

#include "base/Logger.h"
#include "base/Preferences.h"

#include <QDateTime>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <exception>
#include <set>

// The scan thread's bookkeeping: one scan at a time, its result taken back
// on the GUI thread, a cancelled or superseded scan's result dropped.

namespace berthline {

namespace {

// A scanner reports every failure as a value; should one throw all the same,
// the store sees a failed scan rather than a terminated process.
ScanResult scanSafely(PortScanning& scanner, std::stop_token stop) {
    try {
        return scanner.scan(std::move(stop));
    } catch (const std::exception& e) {
        return ScanResult::failure(ScanError::lsofFailed(e.what()));
    } catch (...) {
        return ScanResult::failure(ScanError::lsofFailed("unexpected error"));
    }
}

} // namespace

void PortStore::cancelCurrentScan() {
    for (auto& task : _scanTasks) {
        if (task->id == _currentTaskId) {
            task->stop.request_stop();
        }
    }
}

void PortStore::startScanBody(std::uint64_t taskId) {
    auto it = std::find_if(_scanTasks.begin(), _scanTasks.end(),
                           [taskId](const auto& task) { return task->id == taskId; });
    if (it == _scanTasks.end()) {
        return;
    }
    ScanTask& task = **it;
    if (task.stop.stop_requested()) {
        // Cancelled before its body began: it would scan only to drop the
        // result, and the flag belongs to the task that replaced it.
        _scanTasks.erase(it);
        return;
    }
    setIsScanning(true);
    std::function<void()> body = [this, taskId, scanner = _scanner, stop = task.stop.get_token()] {
        auto result = std::make_shared<const ScanResult>(scanSafely(*scanner, stop));
        QMetaObject::invokeMethod(
            this, [this, taskId, result] { finishScan(taskId, *result); }, Qt::QueuedConnection);
    };
    if (!_worker) {
        _worker = std::make_unique<ScanWorker>();
    }
    // The kept thread is busy only while an earlier scan has not returned
    // (one that was cancelled, or one posting its result right now); this
    // one then gets a thread of its own.
    if (!_worker->tryRun(body)) {
        task.thread = std::jthread([body = std::move(body)](std::stop_token) { body(); });
    }
}

void PortStore::finishScan(std::uint64_t taskId, const ScanResult& result) {
    auto it = std::find_if(_scanTasks.begin(), _scanTasks.end(),
                           [taskId](const auto& task) { return task->id == taskId; });
    if (it == _scanTasks.end()) {
        return;
    }
    const bool cancelled = (*it)->stop.stop_requested();
    // A thread of its own has posted its result and is returning: a short join.
    if ((*it)->thread.joinable()) {
        (*it)->thread.join();
    }
    _scanTasks.erase(it);

    // A superseded scan only drops its result; the flag belongs to the newer one.
    if (taskId != _currentTaskId) {
        return;
    }
    if (cancelled) {
        setIsScanning(false);
        return;
    }
    if (const auto* failure = result.asFailure()) {
        setLastError(failure->error);
        Logger::store().error("Scan error: %s", failure->error.description().c_str());
    } else if (const auto* success = result.asSuccess()) {
        setLastError(std::nullopt);
        setLastDiagnostics(success->diagnostics);
        emit scanSucceeded(success->entries);
        pruneRecentlyKilled();
        // Kept for a change of what is hidden, which is shown at once.
        _scanned = success->entries;
        setHidden(HiddenServers::fromPreferences(*preferences()));
        applyEntries(shownOf(_scanned));
    }
    setIsScanning(false);
}

} // namespace berthline
