/*
 * Decides whether a folder on disk is a bundle, and builds the marker and manifest texts that this
 * check reads back. bundleManifestText and parseBundleManifest are the two halves of one format: a
 * header line, then one "<size> <name>" line per file. bundleContents compares the parsed list
 * with what the folder really holds, and isVerifiedBundle adds the folder's own name to that.
 * Nothing is cached, so an answer holds only for the moment of the call.
 */
#include "install/BundleLayout.h"

#include "desktop/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace berthline {

namespace {

// Names the install step writes: letters, digits, dot, dash and underscore,
// never a folder or a parent reference.
bool isPlainName(const QString& name) {
    // size() counts UTF-16 units, which equals bytes for a name that passes, since the set below
    // is ASCII.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.size() > 255) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
               c == QLatin1Char('-') || c == QLatin1Char('_');
    });
}

// lstat: a link is never followed, so it never passes as a file or folder.
bool lstatPath(const QString& path, struct stat& info) {
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Never through a link, and never a blocking open: a FIFO put in place of the
// marker between a check and the open is refused at once.
std::optional<QByteArray> readSmallRegularFile(const QString& path, qint64 limit) {
    return readRegularFile(path, limit, Links::Refuse);
}

} // namespace

QString bundleMarkerContent() {
    return QString::fromLatin1(bundle::applicationId) + QLatin1Char('\n');
}

// A 12-byte file "a.svg" becomes the line "12 a.svg". Names are not checked here;
// parseBundleManifest refuses the text if one is unfit or the marker is not among them.
QByteArray bundleManifestText(const std::vector<BundleFile>& files) {
    QByteArray text = QByteArray(bundle::manifestHeader) + '\n';
    for (const BundleFile& file : files) {
        text += QByteArray::number(file.size) + ' ' + file.name.toUtf8() + '\n';
    }
    return text;
}

std::optional<std::vector<BundleFile>> parseBundleManifest(const QByteArray& text) {
    // A text cut off inside its last line fails here. Dropping this newline before the split
    // avoids an empty last line, which would fail as a bad line.
    if (!text.endsWith('\n')) {
        return std::nullopt;
    }
    QList<QByteArray> lines = text.chopped(1).split('\n');
    if (lines.isEmpty() || lines.front() != bundle::manifestHeader) {
        return std::nullopt;
    }
    std::vector<BundleFile> files;
    std::set<QString> names;
    qint64 total = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype space = line.indexOf(' ');
        // -1 means no space, 0 means no number before it. Only the first space splits, so "5 a b"
        // gives the name "a b", which isPlainName refuses.
        if (space <= 0) {
            return std::nullopt;
        }
        bool ok = false;
        const QByteArray number = line.left(space);
        const qint64 size = number.toLongLong(&ok);
        const QString name = QString::fromUtf8(line.mid(space + 1));
        // A repeated name or the manifest's own would raise the count that bundleContents compares
        // with the folder, leaving room for an unlisted file. Capping each size first keeps the
        // sum far from overflow.
        if (!ok || size < 0 || size > bundle::maxBytes || number.startsWith('+') ||
            !isPlainName(name) || name == QLatin1String(bundle::manifestName) ||
            !names.insert(name).second) {
            return std::nullopt;
        }
        total += size;
        files.push_back({name, size});
    }
    if (files.empty() || static_cast<qsizetype>(files.size()) > bundle::maxFiles ||
        total > bundle::maxBytes || !names.count(QLatin1String(bundle::markerName))) {
        return std::nullopt;
    }
    return files;
}

std::optional<std::vector<BundleFile>> bundleContents(const QString& path) {
    struct stat folder {};
    if (path.isEmpty() || !lstatPath(path, folder) || !S_ISDIR(folder.st_mode)) {
        return std::nullopt;
    }
    const QDir dir(path);
    std::optional<QByteArray> manifest = readSmallRegularFile(
        dir.filePath(QLatin1String(bundle::manifestName)), bundle::maxManifestBytes);
    if (!manifest) {
        return std::nullopt;
    }
    std::optional<std::vector<BundleFile>> files = parseBundleManifest(*manifest);
    if (!files) {
        return std::nullopt;
    }
    for (const BundleFile& file : *files) {
        struct stat info {};
        if (!lstatPath(dir.filePath(file.name), info) || !S_ISREG(info.st_mode) ||
            info.st_size != file.size) {
            return std::nullopt;
        }
    }
    // Nothing but the listed files and the manifest itself.
    const QStringList present =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The listed names are distinct and were all found above, so equal counts leave no room for a
    // stray entry: three listed files must give four entries.
    if (present.size() != static_cast<qsizetype>(files->size()) + 1) {
        return std::nullopt;
    }
    std::optional<QByteArray> marker =
        readSmallRegularFile(dir.filePath(QLatin1String(bundle::markerName)), 256);
    if (!marker || QString::fromUtf8(*marker) != bundleMarkerContent()) {
        return std::nullopt;
    }
    return files;
}

// A path ending in a slash has an empty fileName() and so fails.
bool isVerifiedBundle(const QString& path) {
    return QFileInfo(path).fileName() == QLatin1String(bundle::folderName) &&
           bundleContents(path).has_value();
}

} // namespace berthline
