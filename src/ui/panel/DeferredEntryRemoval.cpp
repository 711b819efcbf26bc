#include "ui/panel/DeferredEntryRemoval.h"

#include "store/PortStore.h"

#include <QTimer>
#include <algorithm>

namespace berthline {

DeferredEntryRemoval::DeferredEntryRemoval(QObject* parent)
    : QObject(parent) {}

bool DeferredEntryRemoval::removeLater(QObject* store, int port, int delayMs) {
    auto* portStore = qobject_cast<PortStore*>(store);
    if (portStore == nullptr) {
        return false;
    }
    // The store is the timer's context: the removal is dropped with it and
    // with nothing else.
    QTimer::singleShot(std::max(0, delayMs), Qt::PreciseTimer, portStore,
                       [portStore, port] { portStore->removeEntry(port); });
    return true;
}

} // namespace berthline
