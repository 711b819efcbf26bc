/*
 * Recognises a bundle through a chain of checks on the folder, then the marker, then its content;
 * a failure at any step answers false.
 */
#include "app/install/BundleLayout.h"

#include <QFile>
#include <QFileInfo>

namespace berthline {

QString bundleMarkerContent() {
    return QString::fromLatin1(bundle::applicationId) + QLatin1Char('\n');
}

bool isVerifiedBundle(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    QFileInfo folder(path);
    // isDir() follows links, so a link to a real folder is refused by the separate isSymLink()
    // test.
    if (folder.isSymLink() || !folder.isDir()) {
        return false;
    }
    QFileInfo marker(path + QLatin1Char('/') + QLatin1String(bundle::markerName));
    // A marker is a few bytes; anything large is not ours.
    if (marker.isSymLink() || !marker.isFile() || marker.size() > 256) {
        return false;
    }
    QFile file(marker.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    return QString::fromUtf8(file.readAll()) == bundleMarkerContent();
}

} // namespace berthline
