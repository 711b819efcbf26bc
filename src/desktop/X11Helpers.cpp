/*
 * Talks to the X server with plain xcb requests, on the connection Qt already holds; only
 * displayAnswers opens one of its own. The other calls fetch that connection first, and a null one
 * ends them early with their fallback answer. Questions about owners go through selectionOwnedOn,
 * which waits for up to two replies: the name's atom, then the atom's owner.
 */
#include "desktop/X11Helpers.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace berthline::x11 {

namespace {

// xcb allocates replies with malloc, so free must release them. The deleter is a function pointer
// and has to be passed at each construction.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Null before a QGuiApplication exists and on platforms other than xcb. The connection belongs to
// Qt, so callers must not disconnect it.
xcb_connection_t* applicationConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The atom named `name`; with `onlyIfExists`, XCB_ATOM_NONE for a name no
// client has made yet.
xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name, bool onlyIfExists) {
    ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, onlyIfExists ? 1 : 0,
                                              static_cast<uint16_t>(name.size()), name.c_str()),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Looks the atom up without making it, since an atom once made stays in the server.
bool selectionOwnedOn(xcb_connection_t* connection, const std::string& name) {
    const xcb_atom_t selection = internAtom(connection, name, true);
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    ReplyPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                      nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace

bool displayAnswers(const std::string& display) {
    // xcb takes an empty name to mean the DISPLAY variable, and would then answer for another
    // display.
    if (display.empty()) {
        return false;
    }
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // A failed xcb_connect still returns a connection object, marked with an error, which has to
    // be disconnected too.
    const bool answers = connection != nullptr && xcb_connection_has_error(connection) == 0;
    if (connection != nullptr) {
        xcb_disconnect(connection);
    }
    return answers;
}

bool connected() {
    return applicationConnection() != nullptr;
}

bool selectionOwned(const std::string& name) {
    xcb_connection_t* connection = applicationConnection();
    return connection != nullptr && selectionOwnedOn(connection, name);
}

bool trayOwned() {
    xcb_connection_t* connection = applicationConnection();
    if (connection == nullptr) {
        return false;
    }
    // Each X screen has a tray selection of its own: with two screens, _NET_SYSTEM_TRAY_S0 and
    // _NET_SYSTEM_TRAY_S1 are asked, stopping at the first that is owned.
    const int screens = xcb_setup_roots_length(xcb_get_setup(connection));
    for (int screen = 0; screen < screens; ++screen) {
        if (selectionOwnedOn(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screen))) {
            return true;
        }
    }
    return false;
}

bool screenIsComposited() {
    xcb_connection_t* connection = applicationConnection();
    if (connection == nullptr) {
        return true;
    }
    return selectionOwnedOn(connection, "_NET_WM_CM_S0");
}

void markAsPopupMenu(QWidget& menu) {
    xcb_connection_t* connection = applicationConnection();
    if (connection == nullptr) {
        return;
    }
    // winId() creates the native window if the menu has none yet, so there is something to set the
    // property on.
    const auto window = static_cast<xcb_window_t>(menu.winId());
    const xcb_atom_t property = internAtom(connection, "_NET_WM_WINDOW_TYPE", false);
    const xcb_atom_t popupMenu = internAtom(connection, "_NET_WM_WINDOW_TYPE_POPUP_MENU", false);
    if (window == XCB_WINDOW_NONE || property == XCB_ATOM_NONE || popupMenu == XCB_ATOM_NONE) {
        return;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32, 1,
                        &popupMenu);
    xcb_flush(connection);
}

void stackBelow(WId window, WId sibling) {
    xcb_connection_t* connection = applicationConnection();
    if (connection == nullptr || sibling == 0) {
        return;
    }
    // The values must follow the order of their mask bits: sibling first, then stack mode.
    const quint32 values[] = {static_cast<quint32>(sibling), XCB_STACK_MODE_BELOW};
    xcb_configure_window(connection, static_cast<xcb_window_t>(window),
                         XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
}

bool clearBackground(WId window) {
    xcb_connection_t* connection = applicationConnection();
    if (connection == nullptr) {
        return false;
    }
    // The server uses the new background when it next clears the window; what is already drawn
    // stays.
    const quint32 clearPixel = 0;
    xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window), XCB_CW_BACK_PIXEL,
                                 &clearPixel);
    xcb_flush(connection);
    return true;
}

} // namespace berthline::x11
