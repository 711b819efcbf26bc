#pragma once

#include "desktop/FileError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace berthline {

// The folder the desktop reads login programs from: $XDG_CONFIG_HOME/autostart,
// or ~/.config/autostart when XDG_CONFIG_HOME is unset, empty or not absolute.
QString autostartFolder(const QString& home, const QString& xdgConfigHome);

// The path of Berthline's entry in an autostart folder.
QString autostartEntryPathIn(const QString& folder);

// Where this user's "Start at Login" entry lives, from the environment.
QString autostartEntryPath();

// The arguments of an Exec value, read the way a desktop reads them: string
// escapes first, then double quotes with their backslash escapes, then "%%"
// as one '%'. Other field codes are kept as written.
QStringList desktopExecArguments(const QString& value);

// What stands at the autostart entry's path.
struct AutostartStatus {
    bool exists = false;
    // An application entry that carries our mark, or whose Exec names a
    // program called berthline.
    bool startsBerthline = false;
    // Such an entry in a regular file (a link is someone's own arrangement).
    // Only a file of ours is ever replaced or removed.
    bool ours = false;
    // Hidden=true or X-GNOME-Autostart-enabled=false: a desktop's own startup
    // settings switched it off.
    bool disabled = false;
    // The program Exec names, as written (a path or a bare name).
    QString program;
    // That program is an executable file (a bare name: found on PATH).
    bool programExists = false;

    // Berthline starts at the next login.
    bool startsAtLogin() const { return startsBerthline && !disabled && programExists; }
    // The toggle may write or remove the file.
    bool changeable() const { return !exists || ours; }
    bool operator==(const AutostartStatus&) const = default;
};

AutostartStatus readAutostartEntry(const QString& path);

// The entry that starts `executable` at login. The icon is the one next to the
// executable when there is one (a bundle), else the installed icon's name.
QByteArray autostartEntryText(const QString& executable);

// Writes or removes the entry. Neither touches a file that is not ours.
FileFailure enableAutostart(const QString& path, const QString& executable);
FileFailure disableAutostart(const QString& path);

} // namespace berthline
