/*
 * Sends desktop notifications over D-Bus without blocking and reports back when one is delivered
 * or its action is chosen. The first message triggers a capabilities query; messages wait in a
 * bounded queue until the answer either releases them or marks the service absent. A change of the
 * service's owner returns everything to the unknown state and advances a generation number, by
 * which late replies from the previous owner are recognised. Ids of notifications with an action
 * are remembered so that incoming signals can be matched to their message.
 */
#include "store/DesktopNotifications.h"

#include "base/Logger.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace berthline {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// In the notification protocol this key stands for activating the notification itself, usually by
// a click on its body.
const QString kDefaultAction = QStringLiteral("default");

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, Sender sender, QObject* parent)
    : QObject(parent)
    , _bus(std::move(bus))
    , _sender(std::move(sender))
    , _watcher(kService, _bus, QDBusServiceWatcher::WatchForOwnerChange) {
    connect(&_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                ownerChanged(newOwner);
            });
    // The string-based connections find their targets by name and signature, so both handlers must
    // stay slots with exactly these parameter types.
    if (_bus.isConnected()) {
        _bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString)));
        _bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint)));
    }
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::send(const Message& message) {
    if (!_bus.isConnected()) {
        markAbsent(QStringLiteral("no session bus"));
        return;
    }
    switch (_state) {
    case State::Ready:
        notify(message);
        return;
    // Absent lasts until the service name changes owner; messages sent until then are dropped, not
    // queued.
    case State::Absent:
        Logger::store().debug("Notification not sent (no notification service): %s",
                              qPrintable(message.summary));
        return;
    case State::Unknown:
    case State::Asking:
        // When the queue is full the oldest message makes room, so the newest ones survive.
        if (_waiting.size() >= kMaxWaiting) {
            _waiting.pop_front();
        }
        _waiting.push_back(message);
        if (_state == State::Unknown) {
            askCapabilities();
        }
        return;
    }
}

void DesktopNotifications::askCapabilities() {
    // Set before the call goes out, so further messages only join the queue and one query serves
    // them all.
    _state = State::Asking;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                             QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call, kCallTimeoutMs), this);
    const unsigned generation = _generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                // An answer from a service that has since changed hands says
                // nothing about the one there now.
                if (generation == _generation) {
                    capabilitiesAnswered(finished);
                }
            });
}

void DesktopNotifications::capabilitiesAnswered(QDBusPendingCallWatcher* watcher) {
    const QDBusPendingReply<QStringList> reply = *watcher;
    // Any error, a timeout included, counts as having no service and discards the queue.
    if (reply.isError()) {
        markAbsent(reply.error().name() + QStringLiteral(": ") + reply.error().message());
        return;
    }
    _capabilities = reply.value();
    _state = State::Ready;
    Logger::store().debug("Notification service can: %s",
                          qPrintable(_capabilities->join(QLatin1Char(' '))));
    // The queue is moved out first, leaving the member empty while its messages go out in the
    // order they arrived.
    std::deque<Message> waiting;
    waiting.swap(_waiting);
    for (const Message& message : waiting) {
        notify(message);
    }
}

void DesktopNotifications::ownerChanged(const QString& newOwner) {
    // Makes every call still in flight stale: one sent under generation 3 no longer matches once
    // this is 4.
    ++_generation;
    _capabilities.reset();
    // Ids are the old service's; its notifications went with it.
    _sent.clear();
    _sentOrder.clear();
    _state = State::Unknown;
    // The logging flags are cleared only when a new owner appears, so a service that merely
    // vanishes does not cause the same line to be logged again.
    if (!newOwner.isEmpty()) {
        _absenceLogged = false;
        _failureLogged = false;
    }
    // Messages queued behind a query whose answer will now be ignored need a new query, or they
    // would stay waiting.
    if (!_waiting.empty()) {
        askCapabilities();
    }
}

void DesktopNotifications::markAbsent(const QString& why) {
    _state = State::Absent;
    _waiting.clear();
    if (!_absenceLogged) {
        _absenceLogged = true;
        Logger::store().info("No desktop notification service (%s); notifications are not sent",
                             qPrintable(why));
    }
}

void DesktopNotifications::notify(const Message& message) {
    QStringList actions;
    // Capabilities are known by now, because messages get here only in the Ready state. Without
    // "actions" the message is still sent, just without a button.
    const bool withAction = !message.actionKey.isEmpty() && _capabilities &&
                            _capabilities->contains(QStringLiteral("actions"));
    // The list alternates key and label, so this offers the same action twice: as the default one
    // and under its own key.
    if (withAction) {
        actions << kDefaultAction << message.actionLabel << message.actionKey
                << message.actionLabel;
    }
    const QVariantMap hints{{QStringLiteral("desktop-entry"), _sender.desktopEntry}};
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Argument order and types must match the signature of Notify. The 0 means that no earlier
    // notification is replaced, the -1 leaves the expiry time to the service.
    call << _sender.appName << uint(0) << _sender.iconName << message.summary << message.body
         << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call, kCallTimeoutMs), this);
    const unsigned generation = _generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation, message, withAction](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    if (!_failureLogged) {
                        _failureLogged = true;
                        Logger::store().error("Notification not shown: %s: %s",
                                              qPrintable(reply.error().name()),
                                              qPrintable(reply.error().message()));
                    }
                    return;
                }
                const uint id = reply.value();
                // An id from a previous owner could equal one the new service hands out, so it is
                // not remembered.
                if (withAction && generation == _generation) {
                    _sent.insert(id, message);
                    // A repeated id replaces its message and moves to the newest place, keeping
                    // one order entry per id before the oldest are evicted.
                    _sentOrder.removeAll(id);
                    _sentOrder.append(id);
                    while (_sentOrder.size() > kMaxRemembered) {
                        _sent.remove(_sentOrder.takeFirst());
                    }
                }
                emit delivered(id);
            });
}

void DesktopNotifications::onActionInvoked(uint id, const QString& actionKey) {
    const auto found = _sent.constFind(id);
    if (found == _sent.constEnd()) {
        return; // another program's notification, or one we have forgotten
    }
    // Either key is reported as the message's own action key, so receivers never see "default"
    // unless the message itself used it.
    if (actionKey == found->actionKey || actionKey == kDefaultAction) {
        emit actionInvoked(found->actionKey, found->context);
    }
}

// Closing ends the chance of an action, so the id is forgotten in both the map and the order list.
void DesktopNotifications::onNotificationClosed(uint id, uint /*reason*/) {
    if (_sent.remove(id) > 0) {
        _sentOrder.removeAll(id);
    }
}

} // namespace berthline
