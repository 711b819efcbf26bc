#pragma once

#include <QWindow>

#include <string>

class QWidget;

namespace berthline::x11 {

// Everything Berthline asks of an X server, in one place. Each call is a
// no-op (or answers "no") when the application does not run on xcb.

// Whether an X server answers on `display` (XWayland may be configured but
// not running). Makes a connection of its own, before any QGuiApplication.
bool displayAnswers(const std::string& display);

// Whether the application runs on an X server.
bool connected();

// Whether some client owns the selection `name` (an atom that does not exist
// yet is owned by nobody).
bool selectionOwned(const std::string& name);

// Whether an XEmbed tray owns a screen's tray selection.
bool trayOwned();

// Whether a compositing manager draws the screen; true where the
// application runs on no X server, since other window systems compose
// windows themselves.
bool screenIsComposited();

// Types the menu's window as a pop-up menu (_NET_WM_WINDOW_TYPE_POPUP_MENU).
void markAsPopupMenu(QWidget& menu);

// Restacks `window` right under `sibling`.
void stackBelow(WId window, WId sibling);

// Gives `window` a background pixel of 0, which in a 32-bit visual is fully
// clear; false when there is no X server to ask.
bool clearBackground(WId window);

} // namespace berthline::x11
