#pragma once

#include <QObject>

namespace berthline {

// Where the store hears that the system is about to sleep or has woken up.
// Signals arrive on the thread the source lives on (the GUI thread). This base
// never emits by itself: it is the source for a store that has no power events.
class SleepWakeSource : public QObject {
    Q_OBJECT
public:
    explicit SleepWakeSource(QObject* parent = nullptr);
    ~SleepWakeSource() override;

signals:
    void willSleep();
    void didWake();
};

} // namespace berthline
