#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace berthline::test {

// One Notify call as the service received it.
struct NotifyCall {
    uint id = 0;
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// A desktop notification service of the tests' own, with the interface's
// real signatures: Notify(susssasa{sv}i) -> u, GetCapabilities() -> as,
// GetServerInformation() -> ssss, CloseNotification(u), and the
// ActionInvoked and NotificationClosed signals. It records what it is sent.
class NotificationServer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationServer(QStringList capabilities = {QStringLiteral("actions"),
                                                            QStringLiteral("body")},
                                QObject* parent = nullptr);

    // Serves the interface on `bus` and takes its well-known name, which
    // another may take over in one step; `takeOver` takes it from the
    // service that has it.
    bool serve(QDBusConnection bus, bool takeOver = false);

    const std::vector<NotifyCall>& calls() const { return _calls; }
    int capabilityQueries() const { return _capabilityQueries; }
    // As a user choosing `actionKey` on notification `id` would.
    void invoke(uint id, const QString& actionKey);

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
    void CloseNotification(uint id);

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QStringList _capabilities;
    std::vector<NotifyCall> _calls;
    uint _nextId = 1;
    int _capabilityQueries = 0;
};

} // namespace berthline::test
