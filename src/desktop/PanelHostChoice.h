#pragma once

#include "desktop/DisplaySession.h"

#include <string>

namespace berthline {

// Where the attached panel is drawn in a Wayland session:
// - Layer: on a surface of the compositor's layer shell, hanging from the
//   icon and drawn at the output's own scale (KDE Plasma, sway and the other
//   wlroots compositors);
// - NativeWindow: an ordinary Wayland window, sharp but placed by the
//   compositor (GNOME on a scaled output);
// - XWayland: an X11 window, placed under the icon but drawn at 1x and
//   enlarged by the compositor on a scaled output;
// - Qt: whatever Qt chose (an X11 desktop, or the user's QT_QPA_PLATFORM).
enum class PanelHost { Qt, XWayland, NativeWindow, Layer };

const char* panelHostName(PanelHost host);

// What the compositor offers, asked over a short connection of its own
// before Qt connects.
struct CompositorOffer {
    bool reached = false;    // a compositor answered on WAYLAND_DISPLAY
    bool layerShell = false; // zwlr_layer_shell_v1
    // The largest of its outputs' wl_output.scale. A compositor reports a
    // fractional output's scale rounded up (1.5 as 2): above 1 for every
    // output drawn at more than 1x, which is what the choice asks.
    int largestScale = 1;
};

struct PanelHostChoice {
    PanelHost host = PanelHost::Qt;
    std::string platform; // for "-platform", empty to leave it to Qt
};

// The choice for a session and what its compositor offers. The user's
// QT_QPA_PLATFORM and X11 sessions keep Qt's choice; a layer shell wins over
// XWayland, for a panel both sharp and at the icon; without one, a scaled
// output takes a native window over a stretched X11 one, and scale 1 keeps
// XWayland for its placement.
PanelHostChoice choosePanelHost(const SessionEnvironment& session, const CompositorOffer& offer,
                                bool x11Reachable);

// Asks the compositor on WAYLAND_DISPLAY.
CompositorOffer askCompositor();

// choosePanelHost for this process, asking the compositor and the X server
// only where the answer depends on them. Remembered for panelHost().
PanelHostChoice choosePanelHostForProcess();

// The choice made at start (Qt when none was made).
PanelHost panelHost();

// Logs the choice with its reason, once the application runs.
void logPanelHost();

} // namespace berthline
