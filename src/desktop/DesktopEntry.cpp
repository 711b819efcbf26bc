/*
 * Composes the text of a freedesktop desktop entry and the path of the folder for such entries, as
 * string work that touches no file. desktopEntryText joins fixed keys with two variable ones: the
 * executable goes through desktopExecArgument, the icon through desktopStringValue alone. Exec
 * needs both layers of escaping, the quoting first and the string escapes over it.
 */
#include "desktop/DesktopEntry.h"

#include <QDir>

namespace berthline {

QString desktopEntryFolder(const QString& home, const QString& xdgDataHome) {
    QString base = xdgDataHome.startsWith(QLatin1Char('/'))
                       ? xdgDataHome
                       : home + QStringLiteral("/.local/share");
    // Cleaning folds doubled slashes: a base of "/data/" gives "/data/applications", not
    // "/data//applications".
    return QDir::cleanPath(base + QStringLiteral("/applications"));
}

QString desktopStringValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    // One pass over the input, so a backslash added by an escape is not itself escaped again.
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Two layers, traced: /opt/a$b is quoted to "/opt/a\$b", and the string escapes then make it
// "/opt/a\\$b". A backslash in the path comes out as four, and 100% as "100%%".
QString desktopExecArgument(const QString& path) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : path) {
        switch (c.unicode()) {
        case '"':
        case '`':
        case '$':
        case '\\':
            quoted += QLatin1Char('\\');
            quoted += c;
            break;
        case '%':
            quoted += QStringLiteral("%%");
            break;
        default:
            quoted += c;
        }
    }
    quoted += QLatin1Char('"');
    // The string escapes are undone before the quoting is, so they go on last.
    return desktopStringValue(quoted);
}

QByteArray desktopEntryText(const QString& executable, const QString& icon) {
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.4\n"
                                  "Name=Berthline\n"
                                  "GenericName=Development Server Monitor\n"
                                  "Comment=See and stop the development servers running on "
                                  "this computer\n") +
                   QStringLiteral("Exec=") + desktopExecArgument(executable) + QLatin1Char('\n') +
                   QStringLiteral("Icon=") + desktopStringValue(icon) + QLatin1Char('\n') +
                   QStringLiteral("Terminal=false\n"
                                  "Categories=Development;WebDevelopment;\n"
                                  "StartupNotify=false\n");
    return text.toUtf8();
}

} // namespace berthline
