#pragma once

namespace berthline {

// The desktop application id: the name of the desktop entry and the icon, the
// log subsystem, and the key that keeps one Berthline per user.
inline constexpr char kAppId[] = "app.berthline.Berthline";
inline constexpr char kAppName[] = "Berthline";

} // namespace berthline
