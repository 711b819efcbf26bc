/*
 * Answers desktop notification calls on a D-Bus connection and keeps each Notify call in memory
 * for a test to read back. After serve() has exported the object and claimed its name, Qt delivers
 * incoming calls to the slots while the event loop runs. Signals leave only when a test calls
 * invoke() or something calls CloseNotification().
 */
#include "support/NotificationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace berthline::test {

NotificationServer::NotificationServer(QStringList capabilities, QObject* parent)
    : QObject(parent)
    , _capabilities(std::move(capabilities)) {}

bool NotificationServer::serve(QDBusConnection bus, bool takeOver) {
    // Exported before the name is claimed, so a client that reacts to the name's new owner already
    // finds the object there.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
        return false;
    }
    // Without queueing, a name held by another service gives a plain failure instead of a place in
    // line. Replacing works only if the present owner allowed it, as AllowReplacement does here
    // for the next one.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(QStringLiteral("org.freedesktop.Notifications"),
                                         takeOver ? QDBusConnectionInterface::ReplaceExistingService
                                                  : QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::AllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

void NotificationServer::invoke(uint id, const QString& actionKey) {
    emit ActionInvoked(id, actionKey);
}

uint NotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                const QString& summary, const QString& body,
                                const QStringList& actions, const QVariantMap& hints,
                                int expireTimeout) {
    // Replacing keeps the id and leaves the counter alone: a new call gets 1, one replacing 1 gets
    // 1 again, and the next new one gets 2.
    const uint id = replacesId != 0 ? replacesId : _nextId++;
    _calls.push_back(
        {id, appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    return id;
}

QStringList NotificationServer::GetCapabilities() {
    ++_capabilityQueries;
    return _capabilities;
}

QString NotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                 QString& specVersion) {
    vendor = QStringLiteral("Berthline tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("recording-notification-server");
}

void NotificationServer::CloseNotification(uint id) {
    // Reason 3 means closed by a CloseNotification call; the id is not checked against the
    // recorded calls.
    emit NotificationClosed(id, 3);
}

} // namespace berthline::test
