#pragma once

#include <QString>

namespace berthline {

// How a Berthline bundle is laid out on disk. A bundle is one self-contained
// folder (`Berthline.app`) that holds everything the program needs next to
// its executable, so it runs from wherever it was unpacked:
//
//   Berthline.app/
//     berthline                          the executable
//     app.berthline.Berthline.svg        the application icon
//     app.berthline.Berthline.desktop    desktop entry template
//     berthline-bundle                   marker: the application id on one line
//
// The marker is what proves that a folder is a Berthline bundle; nothing is
// ever deleted as a bundle unless its marker checks out.
namespace bundle {
inline constexpr const char* applicationId = "app.berthline.Berthline";
inline constexpr const char* folderName = "Berthline.app";
inline constexpr const char* executableName = "berthline";
inline constexpr const char* iconName = "app.berthline.Berthline.svg";
inline constexpr const char* desktopEntryName = "app.berthline.Berthline.desktop";
inline constexpr const char* markerName = "berthline-bundle";
} // namespace bundle

// The marker's exact content.
QString bundleMarkerContent();

// True only for a real folder (not a symbolic link) that holds a regular
// marker file whose content is exactly the marker content.
bool isVerifiedBundle(const QString& path);

} // namespace berthline
