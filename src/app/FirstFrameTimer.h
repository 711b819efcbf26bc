#pragma once

#include <QElapsedTimer>

#include <atomic>
#include <optional>

class QQuickWindow;

namespace berthline {

// How long after a request to show the panel its first frame was on screen.
// The moment is taken on the render thread, as the frame is swapped: the GUI
// thread hears of it only after what it does next (a second expose renders
// again, the grabs wait on the X server), which would add that time to the
// figure.
class FirstFrameTimer {
public:
    // Watches the frames of `window`, which must not outlive this timer.
    void watch(QQuickWindow& window);
    // A showing was requested.
    void start();
    // On the GUI thread after a frame was swapped: the milliseconds from the
    // request to its first frame, once per request; nothing when no frame is
    // awaited.
    std::optional<long long> takeFirstFrame();

private:
    QElapsedTimer _sinceStart;
    bool _awaiting = false;
    // Set by start(), taken by the render thread at the next swap: the
    // request's steady-clock time (0 when no frame is awaited), and how long
    // after it that frame was swapped (-1 until then).
    std::atomic<long long> _startedAtNs{0};
    std::atomic<long long> _firstFrameMs{-1};
};

} // namespace berthline
