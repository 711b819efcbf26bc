// The processor time an event loop spends only on waking: a timer on the main
// thread hands an empty job to the kept worker thread, whose answer comes
// back as a queued call. That is the shape of the app's scan cycle without
// the scan. app_cpu.py runs it beside the app, at the same interval, and
// takes its time per cycle from the app's time per scan: on a virtual machine
// a thread that wakes after seconds asleep is charged far more than the few
// microseconds the same wake costs on bare hardware.
//
// Some of those machines also charge each wake by the memory the process has
// held: a loop of a few megabytes is charged far less than an app that has
// loaded a Qt Quick scene and its graphics driver, even when both run the
// same instructions. With --quick FILE.qml the loop first shows that scene
// (the minimal window the panel's footprint is compared with), waits for its
// first frame and hides it, as the app's panel is opened once and closed;
// then it cycles like the plain loop.
//
// Usage: bench_wake_floor <interval in seconds> [--quick FILE.qml];
// prints "cycle" per cycle.

#include "store/ScanWorker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QQuickView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

int usage() {
    std::fputs("usage: bench_wake_floor <interval in seconds, 0.1 to 60> [--quick FILE.qml]\n",
               stderr);
    return 2;
}

// Shows the scene until its first frame, then hides it; false when it does
// not load or draw within 30 s.
bool showOnce(QQuickView& view, const char* file) {
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(file)));
    if (view.status() != QQuickView::Ready) {
        return false;
    }
    bool drawn = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&drawn] { drawn = true; });
    view.show();
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(30'000);
    while (!drawn && deadline.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    view.hide();
    return drawn;
}

} // namespace

int main(int argc, char** argv) {
    const char* scene = nullptr;
    if (argc == 4 && std::strcmp(argv[2], "--quick") == 0) {
        scene = argv[3];
    } else if (argc != 2) {
        return usage();
    }
    const std::unique_ptr<QCoreApplication> app =
        scene ? std::make_unique<QGuiApplication>(argc, argv)
              : std::make_unique<QCoreApplication>(argc, argv);
    const double seconds = std::strtod(argv[1], nullptr);
    if (!(seconds >= 0.1 && seconds <= 60.0)) {
        return usage();
    }
    std::unique_ptr<QQuickView> view;
    if (scene) {
        view = std::make_unique<QQuickView>();
        if (!showOnce(*view, scene)) {
            std::fputs("bench_wake_floor: the scene did not load or draw\n", stderr);
            return 1;
        }
    }
    berthline::ScanWorker worker;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject* target = app.get();
    QObject::connect(&timer, &QTimer::timeout, target, [target, &worker] {
        std::function<void()> job = [target] {
            QMetaObject::invokeMethod(
                target,
                [] {
                    std::fputs("cycle\n", stdout);
                    std::fflush(stdout);
                },
                Qt::QueuedConnection);
        };
        worker.tryRun(job);
    });
    timer.start(static_cast<int>(seconds * 1000.0));
    return QCoreApplication::exec();
}
