#include "desktop/AutostartEntry.h"

#include "base/Logger.h"
#include "desktop/AppIdentity.h"
#include "desktop/DesktopEntry.h"
#include "desktop/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>

namespace berthline {

namespace {

// A key that only our entries carry, so that a file we wrote is known as
// ours even after a desktop has edited its Exec.
const QString kMarkKey = QStringLiteral("X-Berthline-Autostart");

// Desktop entries are a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxEntrySize = 64 * 1024;

// The keys of the [Desktop Entry] group, values as written. Localised keys
// (Name[de]) and other groups are not needed here.
QHash<QString, QString> desktopEntryKeys(const QByteArray& content) {
    QHash<QString, QString> keys;
    bool inMainGroup = false;
    for (const QByteArray& raw : content.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || eq <= 0) {
            continue;
        }
        const QString key = line.left(eq).trimmed();
        if (!keys.contains(key)) {
            keys.insert(key, line.mid(eq + 1).trimmed());
        }
    }
    return keys;
}

bool isTrue(const QHash<QString, QString>& keys, const QString& key) {
    return keys.value(key) == QLatin1String("true");
}

bool programExists(const QString& program) {
    if (program.isEmpty()) {
        return false;
    }
    if (!program.contains(QLatin1Char('/'))) {
        return !QStandardPaths::findExecutable(program).isEmpty();
    }
    const QFileInfo info(program);
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

QString undoStringEscapes(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            // Not a string escape: left for the argument quoting to read.
            out += QLatin1Char('\\');
            out += next;
        }
    }
    return out;
}

bool escapedInQuotes(QChar c) {
    return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
           c == QLatin1Char('\\');
}

} // namespace

QString autostartEntryPathIn(const QString& folder) {
    return folder + QLatin1Char('/') + QLatin1String(kDesktopEntryFileName);
}

QString autostartFolder(const QString& home, const QString& xdgConfigHome) {
    const QString base = xdgConfigHome.startsWith(QLatin1Char('/'))
                             ? xdgConfigHome
                             : home + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/autostart"));
}

QString autostartEntryPath() {
    return autostartEntryPathIn(
        autostartFolder(QDir::homePath(), qEnvironmentVariable("XDG_CONFIG_HOME")));
}

QStringList desktopExecArguments(const QString& value) {
    const QString text = undoStringEscapes(value);
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    bool started = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool hasNext = i + 1 < text.size();
        if (inQuotes && c == QLatin1Char('\\') && hasNext && escapedInQuotes(text[i + 1])) {
            current += text[++i];
        } else if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            started = true;
        } else if (!inQuotes && c == QLatin1Char(' ')) {
            if (started) {
                arguments << current;
            }
            current.clear();
            started = false;
        } else if (c == QLatin1Char('%') && hasNext && text[i + 1] == QLatin1Char('%')) {
            current += c;
            ++i;
            started = true;
        } else {
            current += c;
            started = true;
        }
    }
    if (started) {
        arguments << current;
    }
    return arguments;
}

AutostartStatus readAutostartEntry(const QString& path) {
    AutostartStatus status;
    const QFileInfo info(path);
    status.exists = info.exists() || info.isSymLink();
    if (!status.exists) {
        return status;
    }
    // Anything but a regular file (a FIFO, a folder, a link to either) is
    // someone's own and not an entry: it exists, so it is left alone.
    const std::optional<QByteArray> content = readRegularFile(path, kMaxEntrySize, Links::Follow);
    if (!content) {
        return status;
    }
    const QHash<QString, QString> keys = desktopEntryKeys(*content);
    const QStringList arguments = desktopExecArguments(keys.value(QStringLiteral("Exec")));
    status.program = arguments.value(0);
    status.programExists = programExists(status.program);
    status.disabled =
        isTrue(keys, QStringLiteral("Hidden")) ||
        keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false");
    status.startsBerthline = keys.value(QStringLiteral("Type")) == QLatin1String("Application") &&
                             (isTrue(keys, kMarkKey) || QFileInfo(status.program).fileName() ==
                                                            QLatin1String(kExecutableName));
    // A link is someone's own arrangement, never a file we wrote.
    status.ours = status.startsBerthline && !info.isSymLink() && info.isFile();
    return status;
}

QByteArray autostartEntryText(const QString& executable) {
    const QString bundleIcon =
        QFileInfo(executable).absolutePath() + QLatin1Char('/') + QLatin1String(kIconFileName);
    const QString icon = QFileInfo(bundleIcon).isFile() ? bundleIcon : QString::fromLatin1(kAppId);
    // TryExec lets a desktop skip the entry quietly once that copy is gone.
    return desktopEntryText(executable, icon) +
           (QStringLiteral("TryExec=") + desktopStringValue(executable) +
            QStringLiteral("\nX-GNOME-Autostart-enabled=true\n") + kMarkKey +
            QStringLiteral("=true\n"))
               .toUtf8();
}

FileFailure enableAutostart(const QString& path, const QString& executable) {
    const AutostartStatus status = readAutostartEntry(path);
    if (!status.changeable()) {
        return FileError{
            QStringLiteral("\u201C%1\u201D is not Berthline's own entry; it was left alone.")
                .arg(path)};
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return FileError{QStringLiteral("Could not create the folder \u201C%1\u201D.")
                             .arg(QFileInfo(path).absolutePath())};
    }
    const QByteArray content = autostartEntryText(executable);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
        return FileError{
            QStringLiteral("Could not write \u201C%1\u201D: %2.").arg(path, file.errorString())};
    }
    return std::nullopt;
}

FileFailure disableAutostart(const QString& path) {
    const AutostartStatus status = readAutostartEntry(path);
    if (!status.exists) {
        return std::nullopt;
    }
    if (!status.ours) {
        return FileError{
            QStringLiteral("\u201C%1\u201D is not Berthline's own entry; it was left alone.")
                .arg(path)};
    }
    QFile file(path);
    if (!file.remove()) {
        return FileError{
            QStringLiteral("Could not remove \u201C%1\u201D: %2.").arg(path, file.errorString())};
    }
    return std::nullopt;
}

} // namespace berthline
