#include "PortStoreSingleton.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace berthline {

namespace {
PortStore* gInstance = nullptr;
}

PortStore* PortStoreSingleton::create(QQmlEngine*, QJSEngine*) {
    PortStore* store = gInstance ? gInstance : &PortStore::shared();
    // The store outlives every engine: it must never be collected by one.
    QJSEngine::setObjectOwnership(store, QJSEngine::CppOwnership);
    return store;
}

void PortStoreSingleton::setInstance(PortStore* store) {
    gInstance = store;
}

} // namespace berthline
