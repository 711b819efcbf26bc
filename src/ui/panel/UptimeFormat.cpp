/*
 * Turns two Qt times into the millisecond time points the shared text function takes and returns
 * its wording; an invalid time yields an empty string before any conversion.
 */
#include "ui/panel/UptimeFormat.h"

#include "scanning/UptimeText.h"

namespace berthline {

UptimeFormat::UptimeFormat(QObject* parent)
    : QObject(parent) {}

QString UptimeFormat::uptimeText(const QDateTime& start, const QDateTime& now) const {
    if (!start.isValid() || !now.isValid()) {
        return {};
    }
    const TimePoint from{std::chrono::milliseconds(start.toMSecsSinceEpoch())};
    const TimePoint to{std::chrono::milliseconds(now.toMSecsSinceEpoch())};
    return QString::fromStdString(berthline::uptimeText(from, to));
}

} // namespace berthline
