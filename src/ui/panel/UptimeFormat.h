#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace berthline {

// The uptime text of a row, from the same code the command line prints it
// with, so that the two never read differently. Reachable from QML as the
// singleton `UptimeFormat`.
class UptimeFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit UptimeFormat(QObject* parent = nullptr);

    // "<1m", "5m", "2h 5m" or "3d 4h" for the time from `start` to `now`;
    // empty when either is not a valid time.
    Q_INVOKABLE QString uptimeText(const QDateTime& start, const QDateTime& now) const;
};

} // namespace berthline
