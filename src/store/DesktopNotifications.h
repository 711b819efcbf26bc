#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

class QDBusPendingCallWatcher;

namespace berthline {

// A client of the desktop's notification service (org.freedesktop.Notifications
// on the session bus). Every call is asynchronous with a time limit: nothing
// here waits for the service. The service's capabilities are asked once, and
// again when another process takes over its name; actions are offered only
// where it lists "actions". Without a service nothing is sent, and that is
// logged once (until a service appears).
class DesktopNotifications final : public QObject {
    Q_OBJECT

public:
    // Who the notifications come from: the app's name, its icon (a theme
    // name) and its desktop entry's id.
    struct Sender {
        QString appName;
        QString iconName;
        QString desktopEntry;
    };

    // One notification, with at most one action (also its default action, a
    // click on the notification where the service has such a thing).
    struct Message {
        QString summary;
        QString body;
        QString actionKey; // empty: no action
        QString actionLabel;
        QString context; // handed back with the action, e.g. an address
    };

    static constexpr int kCallTimeoutMs = 5000;
    // Messages kept while the capabilities are being asked.
    static constexpr std::size_t kMaxWaiting = 16;
    // Notifications whose actions are remembered, newest kept.
    static constexpr int kMaxRemembered = 64;

    DesktopNotifications(QDBusConnection bus, Sender sender, QObject* parent = nullptr);
    ~DesktopNotifications() override;

    // Sends `message` once the capabilities are known; returns at once.
    void send(const Message& message);

    // What the service said it can do; none while not (yet) known.
    const std::optional<QStringList>& capabilities() const { return _capabilities; }

signals:
    // The user chose `actionKey` on one of our notifications.
    void actionInvoked(const QString& actionKey, const QString& context);
    // A Notify call was answered with this id (for tests and the log).
    void delivered(uint id);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    enum class State { Unknown, Asking, Ready, Absent };

    void askCapabilities();
    void capabilitiesAnswered(QDBusPendingCallWatcher* watcher);
    void ownerChanged(const QString& newOwner);
    void notify(const Message& message);
    void markAbsent(const QString& why);

    QDBusConnection _bus;
    Sender _sender;
    QDBusServiceWatcher _watcher;
    State _state = State::Unknown;
    std::optional<QStringList> _capabilities;
    std::deque<Message> _waiting;
    // Our notifications' ids and what each action means, oldest first.
    QMap<uint, Message> _sent;
    QList<uint> _sentOrder;
    bool _absenceLogged = false;
    bool _failureLogged = false;
    unsigned _generation = 0; // bumped when the service changes hands
};

} // namespace berthline
