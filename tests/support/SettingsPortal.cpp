/*
 * Starts a python3 settings portal on a given bus and steers it through a second, private
 * connection. start() waits for the program's ready line before connecting, so a returned object
 * has a running portal and an open control connection. setColorScheme() and calls() are blocking
 * calls over that connection.
 */
#include "support/SettingsPortal.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QUuid>

namespace berthline::test {

namespace {

const QString kName = QStringLiteral("org.freedesktop.portal.Desktop");
// Control calls go to the portal's own bus name, but to a separate object path and interface.
const QString kControlPath = QStringLiteral("/app/berthline/test/portal");
const QString kControl = QStringLiteral("app.berthline.test.Portal");

} // namespace

std::unique_ptr<SettingsPortal> SettingsPortal::start(const QString& busAddress, int version,
                                                      unsigned colorScheme, int delayMs) {
    std::unique_ptr<SettingsPortal> portal(new SettingsPortal());
    portal->_process = TestProcess::start({"/usr/bin/python3", BERTHLINE_SETTINGS_PORTAL,
                                           busAddress.toStdString(), std::to_string(version),
                                           std::to_string(colorScheme), std::to_string(delayMs)});
    // No line within the default ten seconds gives an empty optional, which differs from "ready"
    // and so counts as a failed start.
    const auto line = portal->_process.readLine();
    if (!portal->_process.valid() || line != "ready") {
        return nullptr;
    }
    // The random part keeps two portals in one process from sharing a connection, as Qt looks
    // connections up by name.
    portal->_connectionName = QStringLiteral("portal-control-") + QUuid::createUuid().toString();
    portal->_control = QDBusConnection::connectToBus(busAddress, portal->_connectionName);
    if (!portal->_control.isConnected()) {
        return nullptr;
    }
    return portal;
}

SettingsPortal::~SettingsPortal() {
    // The name is still empty when start() gave up before connecting.
    if (!_connectionName.isEmpty()) {
        QDBusConnection::disconnectFromBus(_connectionName);
    }
}

bool SettingsPortal::setColorScheme(unsigned colorScheme) {
    QDBusMessage call = QDBusMessage::createMethodCall(kName, kControlPath, kControl,
                                                       QStringLiteral("SetColorScheme"));
    call << colorScheme;
    return _control.call(call).type() == QDBusMessage::ReplyMessage;
}

QStringList SettingsPortal::calls() {
    const QDBusReply<QStringList> reply = _control.call(
        QDBusMessage::createMethodCall(kName, kControlPath, kControl, QStringLiteral("Calls")));
    // The marker tells a failed call apart from an empty list, which means that no method was
    // called yet.
    return reply.isValid() ? reply.value() : QStringList{QStringLiteral("(no answer)")};
}

} // namespace berthline::test
