#include "store/ScanWorker.h"

#include <utility>

namespace berthline {

ScanWorker::ScanWorker()
    : _thread([this](std::stop_token stop) { loop(std::move(stop)); }) {}

ScanWorker::~ScanWorker() {
    _thread.request_stop();
    _thread.join();
}

bool ScanWorker::tryRun(std::function<void()>& job) {
    {
        std::lock_guard lock(_lock);
        if (_busy) {
            return false;
        }
        _busy = true;
        _job = std::move(job);
    }
    _wake.notify_one();
    return true;
}

void ScanWorker::loop(std::stop_token stop) {
    std::unique_lock lock(_lock);
    for (;;) {
        if (!_wake.wait(lock, stop, [this] { return static_cast<bool>(_job); })) {
            return; // stopped with nothing to do
        }
        std::function<void()> job = std::exchange(_job, nullptr);
        lock.unlock();
        job();
        // What the job holds (the scanner, its result) goes before the
        // thread takes the next one.
        job = nullptr;
        lock.lock();
        _busy = false;
    }
}

} // namespace berthline
