/*
 * Learns the desktop's light or dark preference over D-Bus, by one asynchronous read and by a
 * subscription to later changes. Both routes end in `apply`, which stores a value and signals only
 * when it differs from the last. The first read also settles the answered state, whether it
 * succeeds or fails, so that nobody waiting for it is left hanging. Nothing is asked or followed
 * until `start` is called.
 */
#include "ui/platform/PortalColorScheme.h"

#include "base/Logger.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace berthline {

namespace {

const QString kReadOne = QStringLiteral("ReadOne");
const QString kRead = QStringLiteral("Read");

QString latin1(const char* text) {
    return QString::fromLatin1(text);
}

} // namespace

PortalColorScheme::PortalColorScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , _bus(std::move(bus)) {}

PortalColorScheme::~PortalColorScheme() {
    // The arguments must match those given to connect, or the match would not be found and
    // removed.
    if (_subscribed) {
        _bus.disconnect(latin1(kService), latin1(kPath), latin1(kInterface),
                        QStringLiteral("SettingChanged"), this,
                        SLOT(settingChanged(QString, QString, QDBusVariant)));
    }
}

void PortalColorScheme::start() {
    if (!_bus.isConnected()) {
        Logger::shell().debug("No session bus; light or dark follows the palette");
        // Answers at once, before `start` returns: listeners must be connected by then or ask for
        // the answered state.
        finishFirstRead();
        return;
    }
    // Subscribed before the read, so that a switch made while the read is on
    // its way is not lost: it arrives after the answer, never before it.
    // The slot's argument type is looked up by name: it must be known
    // before the first value of it has been made anywhere in the process.
    qRegisterMetaType<QDBusVariant>();
    _subscribed = _bus.connect(latin1(kService), latin1(kPath), latin1(kInterface),
                               QStringLiteral("SettingChanged"), this,
                               SLOT(settingChanged(QString, QString, QDBusVariant)));
    // Not fatal: the read below still fetches the current value, only later switches go unnoticed.
    if (!_subscribed) {
        Logger::shell().error("Cannot follow the desktop portal's colour scheme: %s",
                              qPrintable(_bus.lastError().message()));
    }
    read(kReadOne);
}

void PortalColorScheme::read(const QString& method) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(latin1(kService), latin1(kPath), latin1(kInterface), method);
    call << latin1(kNamespace) << latin1(kKey);
    // As a child of this object the watcher dies with it, so no reply can reach a deleted
    // receiver.
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher* finished) { readFinished(finished, method); });
}

void PortalColorScheme::readFinished(QDBusPendingCallWatcher* watcher, const QString& method) {
    // Deferred because the watcher is still emitting the signal that led here.
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QDBusError error(reply);
        // Only a failed ReadOne is retried, so an UnknownMethod answer to Read ends the attempt
        // instead of looping.
        if (method == kReadOne && error.type() == QDBusError::UnknownMethod) {
            // A portal older than version 2: only Read exists.
            read(kRead);
            // Not yet answered: the second read will settle that, whatever it brings.
            return;
        }
        Logger::shell().debug("The desktop portal gave no colour scheme: %s",
                              qPrintable(error.message()));
        finishFirstRead();
        return;
    }
    // Applied before the answer is announced, so whoever waits for answeredChanged already finds
    // the scheme in place. A reply without arguments gives an invalid variant here, not an
    // out-of-range access.
    apply(colorSchemeFromPortalValue(reply.arguments().value(0)));
    finishFirstRead();
}

void PortalColorScheme::settingChanged(const QString& settingNamespace, const QString& key,
                                       const QDBusVariant& value) {
    // The signal is sent for every setting of the portal; all but the colour scheme are dropped.
    if (settingNamespace != latin1(kNamespace) || key != latin1(kKey)) {
        return;
    }
    apply(colorSchemeFromPortalValue(value.variant()));
}

// Announces at most once, however many paths lead here.
void PortalColorScheme::finishFirstRead() {
    if (_answered) {
        return;
    }
    _answered = true;
    emit answeredChanged();
}

void PortalColorScheme::apply(std::optional<ColorScheme> scheme) {
    // An unreadable value keeps the last known scheme, whereas an explicit "no preference"
    // replaces it: after Dark, a 0 is stored and signalled, a second Dark is not.
    if (!scheme || scheme == _scheme) {
        return;
    }
    _scheme = scheme;
    Logger::shell().debug("The desktop prefers %s", *scheme == ColorScheme::Dark    ? "dark"
                                                    : *scheme == ColorScheme::Light ? "light"
                                                                                    : "nothing");
    emit schemeChanged();
}

} // namespace berthline
