#pragma once

#include "store/PortListModel.h"
#include "store/PortStore.h"

#include <QtQml/qqml.h>

class QQmlEngine;
class QJSEngine;

namespace berthline {

// Makes the one PortStore reachable from every view of the panel as the QML
// singleton `PortStore`; no view receives it as a property. The application
// uses the process-wide store; tests put a store of their own in its place
// before the first engine asks for it.
struct PortStoreSingleton {
    Q_GADGET
    QML_FOREIGN(berthline::PortStore)
    QML_NAMED_ELEMENT(PortStore)
    QML_SINGLETON

public:
    // Called by each QML engine the first time it resolves `PortStore`.
    static PortStore* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // The store handed to engines created from now on; null restores the
    // process-wide store. The caller keeps ownership.
    static void setInstance(PortStore* store);
};

// The model of the store's entries, known to QML by its type (so that QML's
// tools read its properties) but never made in QML.
struct PortListModelForeign {
    Q_GADGET
    QML_FOREIGN(berthline::PortListModel)
    QML_ANONYMOUS
};

} // namespace berthline
