#pragma once

#include <QObject>
#include <QtQml/qqml.h>

namespace berthline {

// Takes a killed server's record out of the store a moment after its row
// started to slide out. The wait belongs to no view: it runs to its end even
// when the row, or the whole panel, is gone by then. Reachable from QML as the
// singleton `EntryRemoval`.
class DeferredEntryRemoval : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(EntryRemoval)
    QML_SINGLETON

public:
    explicit DeferredEntryRemoval(QObject* parent = nullptr);

    // After `delayMs` on the monotonic clock, calls `store.removeEntry(port)`
    // unless the store is gone by then. `store` must be a PortStore.
    Q_INVOKABLE bool removeLater(QObject* store, int port, int delayMs);
};

} // namespace berthline
