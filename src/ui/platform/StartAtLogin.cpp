/*
 * Turns the autostart entry on disk into two cached flags and rewrites that entry on request.
 * Construction and setEnabled() both end in refresh(), so the flags come from reading the file
 * back, not from what was asked for.
 */
#include "ui/platform/StartAtLogin.h"

#include "base/Logger.h"
#include "desktop/AutostartEntry.h"

#include <QCoreApplication>

#include <utility>

namespace berthline {

StartAtLogin::StartAtLogin(QObject* parent)
    : StartAtLogin(QCoreApplication::applicationFilePath(), QString(), parent) {}

StartAtLogin::StartAtLogin(QString executable, QString entryPath, QObject* parent)
    : QObject(parent)
    , _executable(std::move(executable))
    , _entryPath(std::move(entryPath)) {
    refresh();
}

QString StartAtLogin::entryPath() const {
    // An empty _entryPath stands for the default, looked up on each call instead of being stored.
    return _entryPath.isEmpty() ? autostartEntryPath() : _entryPath;
}

void StartAtLogin::refresh() {
    const AutostartStatus status = readAutostartEntry(entryPath());
    const bool enabled = status.startsAtLogin();
    const bool changeable = status.changeable();
    if (enabled == _enabled && changeable == _changeable) {
        return;
    }
    // Both flags are stored before the signal, so a slot reading either one sees the new pair.
    _enabled = enabled;
    _changeable = changeable;
    emit stateChanged();
}

bool StartAtLogin::setEnabled(bool on) {
    const QString path = entryPath();
    const FileFailure failed = on ? enableAutostart(path, _executable) : disableAutostart(path);
    if (failed) {
        Logger::shell().error("Could not turn Start at Login %s: %s", on ? "on" : "off",
                              qUtf8Printable(failed->description));
    } else {
        Logger::shell().info("Start at Login turned %s (%s)", on ? "on" : "off",
                             qUtf8Printable(path));
    }
    // Runs after a failure too, so the flags show what the file holds.
    refresh();
    return !failed;
}

} // namespace berthline
