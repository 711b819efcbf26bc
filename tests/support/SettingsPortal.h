#pragma once

#include "support/TestProcesses.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <memory>

namespace berthline::test {

// The desktop portal's Settings interface on a private bus, served by a
// small python3 program (fixtures/settings_portal.py) with the real portal's
// names, signatures and signal. `version` 1 has Read only, 2 adds ReadOne;
// `delayMs` holds every answer back that long.
class SettingsPortal {
public:
    // Null when the program could not start or claim the portal's name.
    static std::unique_ptr<SettingsPortal> start(const QString& busAddress, int version,
                                                 unsigned colorScheme, int delayMs = 0);
    ~SettingsPortal();
    SettingsPortal(const SettingsPortal&) = delete;
    SettingsPortal& operator=(const SettingsPortal&) = delete;

    // Switches the preference the way the desktop does: the new value, then
    // SettingChanged. Returns once the portal has sent the signal.
    bool setColorScheme(unsigned colorScheme);
    // The Settings methods called so far, in order.
    QStringList calls();

private:
    SettingsPortal() = default;

    TestProcess _process;
    QString _connectionName;
    QDBusConnection _control{QString()};
};

} // namespace berthline::test
