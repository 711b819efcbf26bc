#pragma once

#include <QSize>

#include <optional>

namespace berthline {

// The size of the part of an output that no bar or panel reserves, in
// logical pixels, as the compositor tells it to a layer surface stretched
// over the output that keeps clear of the others' exclusive zones. A Wayland
// client learns nothing else about bars: its screen's available geometry is
// the whole output. The surface is never drawn; it is made, configured and
// destroyed within the call, over a connection of its own. None without a
// layer shell (GNOME's compositor offers none), or when asked outside a
// Wayland session.
std::optional<QSize> waylandWorkArea();

} // namespace berthline
