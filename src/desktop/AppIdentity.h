#pragma once

namespace berthline {

// The desktop application id: the name of the desktop entry and the icon, the
// log subsystem, and the key that keeps one Berthline per user.
inline constexpr char kAppId[] = "app.berthline.Berthline";
inline constexpr char kAppName[] = "Berthline";

// The names the desktop knows Berthline's files by: the program, its icon
// (beside the program in a bundle) and its desktop entry.
inline constexpr char kExecutableName[] = "berthline";
inline constexpr char kIconFileName[] = "app.berthline.Berthline.svg";
inline constexpr char kDesktopEntryFileName[] = "app.berthline.Berthline.desktop";

} // namespace berthline
