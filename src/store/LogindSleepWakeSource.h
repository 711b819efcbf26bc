#pragma once

#include "store/SleepWakeSource.h"

#include <QDBusConnection>

#include <memory>

namespace berthline {

// Sleep and wake from logind: org.freedesktop.login1.Manager.PrepareForSleep(b)
// is true before the system sleeps and false after it resumes. Without a bus
// (or when the subscription fails) it says so once in the log and stays quiet,
// so the store simply keeps polling.
class LogindSleepWakeSource final : public SleepWakeSource {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.login1";
    static constexpr const char* kPath = "/org/freedesktop/login1";
    static constexpr const char* kInterface = "org.freedesktop.login1.Manager";
    static constexpr const char* kSignal = "PrepareForSleep";

    // Subscribes on `connection`: the system bus in the application, a
    // private bus in tests.
    explicit LogindSleepWakeSource(QDBusConnection connection, QObject* parent = nullptr);
    ~LogindSleepWakeSource() override;

    // The source on the system bus.
    static std::unique_ptr<LogindSleepWakeSource> systemBus();

    // True when the signal subscription is in place.
    bool isSubscribed() const { return _subscribed; }

private slots:
    void onPrepareForSleep(bool start);

private:
    QDBusConnection _connection;
    bool _subscribed = false;
};

} // namespace berthline
