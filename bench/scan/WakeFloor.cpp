// The processor time an event loop spends only on waking: a timer on the main
// thread hands an empty job to the kept worker thread, whose answer comes
// back as a queued call. That is the shape of the app's scan cycle without
// the scan. app_cpu.py runs it beside the app, at the same interval, and
// takes its time per cycle from the app's time per scan: on a virtual machine
// a thread that wakes after seconds asleep is charged far more than the few
// microseconds the same wake costs on bare hardware.
//
// Usage: bench_wake_floor <interval in seconds>; prints "cycle" per cycle.

#include "store/ScanWorker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 5.0;
    if (!(seconds >= 0.1 && seconds <= 60.0)) {
        std::fputs("usage: bench_wake_floor <interval in seconds, 0.1 to 60>\n", stderr);
        return 2;
    }
    berthline::ScanWorker worker;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &app, [&app, &worker] {
        std::function<void()> job = [&app] {
            QMetaObject::invokeMethod(
                &app,
                [] {
                    std::fputs("cycle\n", stdout);
                    std::fflush(stdout);
                },
                Qt::QueuedConnection);
        };
        worker.tryRun(job);
    });
    timer.start(static_cast<int>(seconds * 1000.0));
    return app.exec();
}
