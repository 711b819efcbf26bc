/*
 * Carries a signal from the handler to the event loop: the handler writes a byte into a
 * non-blocking pipe, and a notifier on the read end drains it and quits. The pipe is process-wide
 * because a signal handler cannot be handed an object, and it is opened before the handlers are
 * installed. Independently of that, a detached thread can put a time limit on the teardown.
 */
#include "app/TerminationSignals.h"

#include "scanning/Logger.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace berthline {

namespace {
int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    // Only async-signal-safe work here: one byte into the pipe.
    const char byte = 1;
    ssize_t ignored = ::write(gSignalPipe[1], &byte, 1);
    (void)ignored;
}
} // namespace

void quitOnTerminationSignals(QCoreApplication& app) {
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Logger::lifecycle().error("Cannot watch for termination signals");
        return;
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buffer[16];
        // Several signals may have queued bytes; draining them all leads to one quit. Once the
        // pipe is empty, read() returns -1 instead of blocking the GUI thread.
        while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        Logger::lifecycle().info("Quitting on a termination signal");
        QCoreApplication::quit();
    });

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void endWithin(std::chrono::milliseconds grace, int status) {
    try {
        // Both values are captured by copy, since the detached thread outlives this call.
        std::thread([grace, status] {
            std::this_thread::sleep_for(grace);
            Logger::lifecycle().error("Quitting took longer than %lld ms; ending now",
                                      static_cast<long long>(grace.count()));
            ::_exit(status);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the teardown runs without a time limit.
    }
}

} // namespace berthline
