/*
 * Works out which display the program runs on from the session's environment variables and the
 * platform Qt started with. SessionEnvironment and QtPlatformArguments serve the time before the
 * QGuiApplication exists; displayKind needs it running and keeps its first answer, on which the
 * runsOn questions and popupsNeedParentWindow rest.
 */
#include "desktop/DisplaySession.h"

#include "base/Logger.h"

#include <QGuiApplication>

#include <cstdlib>

namespace berthline {

namespace {

// Unset and empty variables both come back empty; the null check is needed because a std::string
// cannot be built from a null pointer.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

SessionEnvironment SessionEnvironment::fromProcess() {
    return {environment("XDG_SESSION_TYPE"), environment("WAYLAND_DISPLAY"), environment("DISPLAY"),
            environment("QT_QPA_PLATFORM")};
}

// A session type of "tty" with WAYLAND_DISPLAY set counts as Wayland; "x11" does not, whatever
// WAYLAND_DISPLAY says.
bool SessionEnvironment::isWayland() const {
    // A compositor started by hand (no login manager) sets no session type,
    // but always its display.
    return sessionType == "wayland" || (!waylandDisplay.empty() && sessionType != "x11");
}

QtPlatformArguments::QtPlatformArguments(int argc, char** argv, const std::string& platform) {
    for (int i = 0; i < argc; ++i) {
        _storage.emplace_back(argv[i] ? argv[i] : "");
    }
    if (!platform.empty()) {
        // After the program's name, before anything else.
        const auto at = _storage.empty() ? _storage.end() : _storage.begin() + 1;
        _storage.insert(at, {"-platform", platform});
    }
    // Pointers are taken once _storage is complete: a later insertion could move the strings and
    // leave them dangling.
    for (std::string& argument : _storage) {
        _pointers.push_back(argument.data());
    }
    _argc = static_cast<int>(_storage.size());
    // The closing null that argv ends with by convention; _argc, taken before it, does not count
    // it.
    _pointers.push_back(nullptr);
}

DisplayKind displayKind() {
    // Decided once, on the first question after the application started on
    // its platform; every part of the program then takes the same path.
    static const DisplayKind kind = [] {
        const QString platform = QGuiApplication::platformName();
        if (platform.startsWith(QLatin1String("wayland"))) {
            return DisplayKind::Wayland;
        }
        if (platform == QLatin1String("xcb")) {
            // Qt reports "xcb" for a plain X server and for XWayland alike, so the session's
            // environment tells them apart.
            return SessionEnvironment::fromProcess().isWayland() ? DisplayKind::XWayland
                                                                 : DisplayKind::X11;
        }
        return DisplayKind::Other;
    }();
    return kind;
}

bool runsOnWayland() {
    return displayKind() == DisplayKind::Wayland;
}

bool runsOnXWayland() {
    return displayKind() == DisplayKind::XWayland;
}

bool popupsNeedParentWindow() {
    return runsOnWayland();
}

void logDisplaySession(TrayKind tray) {
    const SessionEnvironment session = SessionEnvironment::fromProcess();
    // The first match wins: a "tty" session with DISPLAY set is logged as "x11". The pointer may
    // refer into `session`, which outlives the log call.
    const char* type = session.isWayland()            ? "wayland"
                       : !session.x11Display.empty()  ? "x11"
                       : !session.sessionType.empty() ? session.sessionType.c_str()
                                                      : "unknown";
    Logger::shell().info("Session %s, Qt platform %s, tray %s", type,
                         qPrintable(QGuiApplication::platformName()), trayKindName(tray));
}

} // namespace berthline
