#pragma once

#include <QByteArray>
#include <QString>

namespace berthline {

// The folder where desktop entries put applications in the menu:
// $XDG_DATA_HOME/applications, or ~/.local/share/applications when
// XDG_DATA_HOME is unset, empty or not absolute.
QString desktopEntryFolder(const QString& home, const QString& xdgDataHome);

// One path as a single argument of an Exec key: always double-quoted, with
// the characters that stay special inside quotes escaped, '%' doubled so no
// field code is read into it, and the string escapes of the file format on
// top.
QString desktopExecArgument(const QString& path);

// A value of a string key, with backslashes and line breaks escaped.
QString desktopStringValue(const QString& value);

// The entry that puts the installed copy in the application menu.
QByteArray desktopEntryText(const QString& executable, const QString& icon);

} // namespace berthline
