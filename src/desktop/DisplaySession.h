#pragma once

#include "desktop/TrayIconHost.h"

#include <string>
#include <vector>

namespace berthline {

// What the environment says about the desktop session, read before any
// connection to the display.
struct SessionEnvironment {
    std::string sessionType;    // XDG_SESSION_TYPE
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string x11Display;     // DISPLAY
    std::string qtPlatform;     // QT_QPA_PLATFORM, the user's own choice

    static SessionEnvironment fromProcess();
    bool isWayland() const;
};

// The program's arguments with "-platform NAME" added when a platform is
// chosen, so the choice reaches this process only and not the programs it
// starts (a browser, the relaunched copy).
class QtPlatformArguments {
public:
    QtPlatformArguments(int argc, char** argv, const std::string& platform);

    int& argc() { return _argc; }
    char** argv() { return _pointers.data(); }

private:
    std::vector<std::string> _storage;
    std::vector<char*> _pointers;
    int _argc = 0;
};

// The display the application runs on: an X server of its own, XWayland
// inside a Wayland session, Wayland itself, or another platform (offscreen).
// Asked only once the QGuiApplication exists, and decided at the first
// question: the panel's placement and the menus behave differently in each.
enum class DisplayKind { X11, XWayland, Wayland, Other };
DisplayKind displayKind();
bool runsOnXWayland();
bool runsOnWayland();

// Whether a pop-up (a menu, a tooltip) is placed only next to a parent
// window: on Wayland a pop-up without one becomes a window of its own,
// placed (or tiled) wherever the compositor likes.
bool popupsNeedParentWindow();

// Logs which path runs, so a bug report says: the session type, the Qt
// platform in use and the tray kind.
void logDisplaySession(TrayKind tray);

} // namespace berthline
