/*
 * Measures the time from a show request to the window's next frame swap: start() arms an atomic
 * start time, the direct frameSwapped handler claims it on the render thread, and takeFirstFrame()
 * hands out the figure once.
 */
#include "app/FirstFrameTimer.h"

#include <QQuickWindow>

#include <chrono>

namespace berthline {

namespace {

long long steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void FirstFrameTimer::watch(QQuickWindow& window) {
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [this] {
            if (const long long start = _startedAtNs.exchange(0); start != 0) {
                _firstFrameMs.store((steadyNowNs() - start) / 1'000'000);
            }
        },
        Qt::DirectConnection);
}

void FirstFrameTimer::start() {
    _sinceStart.start();
    _awaiting = true;
    // Reset before the start time is published, or a swap in between would have its figure erased.
    _firstFrameMs.store(-1);
    _startedAtNs.store(steadyNowNs());
}

std::optional<long long> FirstFrameTimer::takeFirstFrame() {
    if (!_awaiting) {
        return std::nullopt;
    }
    _awaiting = false;
    const long long swappedMs = _firstFrameMs.exchange(-1);
    return swappedMs >= 0 ? swappedMs : static_cast<long long>(_sinceStart.elapsed());
}

} // namespace berthline
