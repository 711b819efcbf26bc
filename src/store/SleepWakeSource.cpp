/*
 * Passes the parent on to QObject, which deletes the source along with that parent.
 */
#include "store/SleepWakeSource.h"

namespace berthline {

SleepWakeSource::SleepWakeSource(QObject* parent)
    : QObject(parent) {}

SleepWakeSource::~SleepWakeSource() = default;

} // namespace berthline
