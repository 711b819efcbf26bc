#include "store/PortStore.h"

#include "enrichment/LivePortScanner.h"
#include "store/LogindSleepWakeSource.h"

#include <QCoreApplication>

namespace berthline {

PortStore& PortStore::shared() {
    // Owned by the application object (Qt parent ownership): it lives for the
    // whole run and is torn down with the application, which stops and joins a
    // scan still running, before static destruction begins.
    static PortStore* const store =
        new PortStore(std::make_shared<LivePortScanner>(), LogindSleepWakeSource::systemBus(),
                      PortStoreOptions{}, QCoreApplication::instance());
    return *store;
}

} // namespace berthline
