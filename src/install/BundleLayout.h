#pragma once

#include "desktop/AppIdentity.h"

#include <QString>

#include <optional>
#include <vector>

namespace berthline {

// How a Berthline bundle is laid out on disk. A bundle is one self-contained
// folder named `Berthline.app` that holds everything the program needs next
// to its executable, so it runs from wherever it was unpacked:
//
//   Berthline.app/
//     berthline                          the executable
//     app.berthline.Berthline.svg        the application icon
//     app.berthline.Berthline.desktop    desktop entry template
//     berthline-bundle                   marker: the application id on one line
//     berthline-manifest                 every other file with its size
//
// The install step writes the manifest. A folder is a bundle only when it
// holds exactly the files its manifest names, each a plain file of the listed
// size, and the marker checks out: the user's own files never pass, so
// nothing of theirs is ever moved, copied or deleted as a bundle.
namespace bundle {
inline constexpr const char* applicationId = kAppId;
inline constexpr const char* folderName = "Berthline.app";
inline constexpr const char* executableName = kExecutableName;
inline constexpr const char* iconName = kIconFileName;
inline constexpr const char* desktopEntryName = kDesktopEntryFileName;
inline constexpr const char* markerName = "berthline-bundle";
inline constexpr const char* manifestName = "berthline-manifest";
// The manifest's first line.
inline constexpr const char* manifestHeader = "app.berthline.Berthline bundle 1";
// Far more than any build of the program; a bundle claiming more is not ours.
inline constexpr qint64 maxBytes = qint64(1) << 30;
inline constexpr qsizetype maxFiles = 32;
inline constexpr qint64 maxManifestBytes = 4096;
} // namespace bundle

// One file of a bundle: a plain name (no folders) and its size in bytes.
struct BundleFile {
    QString name;
    qint64 size = 0;
    bool operator==(const BundleFile&) const = default;
};

// The marker's exact content.
QString bundleMarkerContent();

// The manifest for these files.
QByteArray bundleManifestText(const std::vector<BundleFile>& files);

// The files a manifest lists; nothing when the text is not a manifest of ours
// (wrong header, a bad line, a name with a folder in it, too many files or
// bytes, the marker missing).
std::optional<std::vector<BundleFile>> parseBundleManifest(const QByteArray& text);

// The files of the bundle at `path`, manifest excluded, when the folder
// passes the check above; its own name does not matter (a backup or a
// staging copy has another). Nothing otherwise.
std::optional<std::vector<BundleFile>> bundleContents(const QString& path);

// A folder named Berthline.app whose contents pass the check: the only thing
// ever offered the move or removed as an old bundle.
bool isVerifiedBundle(const QString& path);

} // namespace berthline
