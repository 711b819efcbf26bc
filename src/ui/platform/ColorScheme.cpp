/*
 * Decides between light and dark and supplies the palette to draw with. The setting's text and the
 * portal's value are first reduced to enums, resolveDark ranks those against the desktop palette,
 * and paletteForScheme turns the resulting flag into colours. The functions keep no state, so a
 * caller can run the whole chain again after any change and compare results.
 */
#include "ui/platform/ColorScheme.h"

#include <QDBusVariant>

namespace berthline {

namespace {

// Deeper nesting than the two levels any portal sends is not a value.
constexpr int kMaxVariantDepth = 4;

QPalette builtInPalette(bool dark) {
    const QColor window = dark ? QColor(0x2a, 0x2a, 0x2c) : QColor(0xf2, 0xf2, 0xf2);
    const QColor text = dark ? QColor(0xf2, 0xf2, 0xf7) : QColor(0x1d, 0x1d, 0x1f);
    const QColor button = dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xf6, 0xf6, 0xf6);
    const QColor base = dark ? QColor(0x1e, 0x1e, 0x20) : QColor(0xff, 0xff, 0xff);
    // Light, midlight, mid, dark and shadow are derived from the button
    // colour the way Qt derives them for its own palettes.
    QPalette palette(button, window);
    // Active and Inactive get the same colours, so a window looks alike with and without focus;
    // Disabled is handled apart below.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, dark ? window : button);
        palette.setColor(group, QPalette::ToolTipBase, dark ? button : base);
        palette.setColor(group, QPalette::ToolTipText, text);
        // The text colour at alpha 128 of 255, about half transparent, so a placeholder stays
        // fainter than typed text on either base.
        palette.setColor(group, QPalette::PlaceholderText,
                         QColor(text.red(), text.green(), text.blue(), 128));
        palette.setColor(group, QPalette::BrightText, dark ? Qt::black : Qt::white);
    }
    const QColor disabledText = dark ? QColor(0x80, 0x80, 0x84) : QColor(0xa0, 0xa0, 0xa4);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    // A disabled field takes the window's colour and so loses the contrast an editable one has.
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    return palette;
}

} // namespace

AppearanceSetting appearanceSettingFrom(const std::optional<std::string>& value) {
    if (value == "light") {
        return AppearanceSetting::Light;
    }
    if (value == "dark") {
        return AppearanceSetting::Dark;
    }
    return AppearanceSetting::System;
}

std::optional<ColorScheme> colorSchemeFromPortalValue(const QVariant& value) {
    QVariant inner = value;
    // Four wrappers are taken off at most: a number inside four variants is still read, while a
    // fifth is met at depth 4 and ends the loop with nothing.
    for (int depth = 0; inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
        if (depth == kMaxVariantDepth) {
            return std::nullopt;
        }
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    }
    qlonglong number = 0;
    switch (inner.typeId()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::UChar:
    case QMetaType::LongLong:
        number = inner.toLongLong();
        break;
    case QMetaType::ULongLong:
        // Above the signed range is above 2 as well.
        number = inner.toULongLong() > 2 ? 0 : inner.toLongLong();
        break;
    // Text, an invalid variant and other types end here. Nothing differs from NoPreference:
    // PortalColorScheme::apply ignores the former but stores the latter in place of an earlier
    // preference.
    default:
        return std::nullopt;
    }
    switch (number) {
    case 1:
        return ColorScheme::Dark;
    case 2:
        return ColorScheme::Light;
    default:
        return ColorScheme::NoPreference;
    }
}

bool isDarkPalette(const QPalette& palette) {
    // Lightness runs from 0 to 1, and exactly 0.5 counts as light. The built-in windows fall
    // clearly on their own sides: 0x2a2a2c is about 0.17 and 0xf2f2f2 about 0.95.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

bool resolveDark(AppearanceSetting setting, std::optional<ColorScheme> portal, bool paletteDark) {
    switch (setting) {
    case AppearanceSetting::Dark:
        return true;
    case AppearanceSetting::Light:
        return false;
    case AppearanceSetting::System:
        break;
    }
    // An absent portal value and NoPreference both match neither test and fall through to the
    // palette. With System, a Light portal and a dark palette the result is false.
    if (portal == ColorScheme::Dark) {
        return true;
    }
    if (portal == ColorScheme::Light) {
        return false;
    }
    return paletteDark;
}

QPalette paletteForScheme(const QPalette& desktop, bool dark) {
    if (isDarkPalette(desktop) == dark) {
        return desktop;
    }
    QPalette palette = builtInPalette(dark);
    // Copied group by group, because a desktop may give its inactive or disabled selection another
    // colour than the active one. The text on the highlight comes along with it, so the pair stays
    // as the desktop matched it.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const auto role : {QPalette::Highlight, QPalette::HighlightedText, QPalette::Link,
                                QPalette::LinkVisited}) {
            palette.setColor(group, role, desktop.color(group, role));
        }
    }
    return palette;
}

} // namespace berthline
