#pragma once

#include <QPalette>

#include <functional>

namespace berthline {

// The palette of the menus this layer draws itself (the tray's menu on a
// layer surface). The program sets it to the panel's palette, the user's
// choice of light or dark, so that every menu matches the panel; unset, it
// is the application's palette.
void setMenuPalette(std::function<QPalette()> palette);
QPalette menuPalette();

} // namespace berthline
