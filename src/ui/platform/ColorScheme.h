#pragma once

#include <QColor>
#include <QPalette>
#include <QVariant>

#include <optional>
#include <string>

namespace berthline {

// The desktop's light or dark preference as the XDG desktop portal publishes
// it (org.freedesktop.appearance color-scheme): 0 no preference, 1 dark,
// 2 light.
enum class ColorScheme { NoPreference, Dark, Light };

// The `appearance` setting: follow the desktop, or keep one palette.
enum class AppearanceSetting { System, Light, Dark };

// "system", "light" or "dark"; anything else, or nothing, is System.
AppearanceSetting appearanceSettingFrom(const std::optional<std::string>& value);

// The portal's value, unwrapped from as many variants as it comes in (older
// portals answer Read with one variant more than ReadOne). A number that is
// not 1 or 2 is no preference, as the portal's documentation asks; a value
// that is not a number at all is nothing.
std::optional<ColorScheme> colorSchemeFromPortalValue(const QVariant& value);

// Whether a palette is a dark one: its window colour is darker than mid-grey.
bool isDarkPalette(const QPalette& palette);

// Dark or light: the setting when it names one, else the portal's preference
// when it has one, else the palette's own colour.
bool resolveDark(AppearanceSetting setting, std::optional<ColorScheme> portal, bool paletteDark);

// The palette to draw with: the desktop's own when it is already of the
// chosen kind, else a built-in one of that kind that keeps the desktop's
// highlight (its accent colour).
QPalette paletteForScheme(const QPalette& desktop, bool dark);

} // namespace berthline
