/*
 * Checks with plain values, and no portal or bus, the steps that lead to the palette in use:
 * reading the setting's text, unpacking the portal's number, choosing dark or light from both, and
 * fitting the desktop's palette to that choice. The steps hand on to each other, since the
 * optional scheme read from the portal is an input of the choice, and the resulting bool is an
 * input of the palette step. The first three tests are tables of inputs and expected results, so a
 * new case is a new row.
 */
#include "ui/platform/ColorScheme.h"

#include "ui/support/PlainPalette.h"

#include <QDBusVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace berthline {
namespace {

// Level 0 returns the value bare. Each further level goes through QDBusVariant, because
// QVariant::fromValue on a plain QVariant returns the same value and would add no nesting.
QVariant wrapped(QVariant value, int levels) {
    for (int i = 0; i < levels; ++i) {
        value = QVariant::fromValue(QDBusVariant(value));
    }
    return value;
}

TEST(AppearanceSetting, NamesOnePaletteOrFollowsTheDesktop) {
    // Matching is exact and case-sensitive: "Dark" and "dark mode" both count as unknown and
    // follow the desktop, just as an absent value does.
    const std::tuple<std::optional<std::string>, AppearanceSetting> cases[] = {
        {std::nullopt, AppearanceSetting::System}, {"system", AppearanceSetting::System},
        {"light", AppearanceSetting::Light},       {"dark", AppearanceSetting::Dark},
        {"", AppearanceSetting::System},           {"sepia", AppearanceSetting::System},
        {"Dark", AppearanceSetting::System},       {"dark mode", AppearanceSetting::System},
        {"1", AppearanceSetting::System},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(appearanceSettingFrom(value), expected) << value.value_or("(absent)");
    }
}

// The portal's numbers, bare and in one, two or three variants: ReadOne and
// SettingChanged send one, Read sends two.
TEST(PortalColorScheme, ReadsTheNumberThroughEveryWrapping) {
    // The stored type decides, not whether it converts: a signed 1 means dark, while true and 1.0,
    // which QVariant would also convert to 1, give nothing.
    const std::tuple<QVariant, std::optional<ColorScheme>> values[] = {
        {QVariant::fromValue(0u), ColorScheme::NoPreference},
        {QVariant::fromValue(1u), ColorScheme::Dark},
        {QVariant::fromValue(2u), ColorScheme::Light},
        // Unknown numbers mean no preference.
        {QVariant::fromValue(3u), ColorScheme::NoPreference},
        {QVariant::fromValue(4294967295u), ColorScheme::NoPreference},
        {QVariant::fromValue(qulonglong(1) << 63), ColorScheme::NoPreference},
        {QVariant::fromValue(-1), ColorScheme::NoPreference},
        {QVariant::fromValue(1), ColorScheme::Dark},
        // Not a number: nothing said.
        {QVariant(QStringLiteral("dark")), std::nullopt},
        {QVariant(true), std::nullopt},
        {QVariant(1.0), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (int levels = 0; levels <= 3; ++levels) {
        for (const auto& [value, expected] : values) {
            EXPECT_EQ(colorSchemeFromPortalValue(wrapped(value, levels)), expected)
                << value.toString().toStdString() << " in " << levels << " variants";
        }
    }
    // Nesting beyond any portal's is refused rather than followed forever.
    EXPECT_EQ(colorSchemeFromPortalValue(wrapped(QVariant::fromValue(1u), 50)), std::nullopt);
}

TEST(ResolveDark, SettingThenPortalThenPalette) {
    using S = AppearanceSetting;
    using C = ColorScheme;
    // Columns are setting, portal, whether the palette is dark, and the expected result. In the
    // first four rows every input of lower rank points the other way: Dark with a light portal and
    // a light palette can only give true through the setting.
    const std::tuple<S, std::optional<C>, bool, bool> cases[] = {
        // The setting wins over everything.
        {S::Dark, C::Light, false, true},
        {S::Light, C::Dark, true, false},
        // Following the desktop: the portal's preference, when it has one.
        {S::System, C::Dark, false, true},
        {S::System, C::Light, true, false},
        // No preference, or no portal: the palette's own colour.
        {S::System, C::NoPreference, true, true},
        {S::System, C::NoPreference, false, false},
        {S::System, std::nullopt, true, true},
        {S::System, std::nullopt, false, false},
    };
    for (const auto& [setting, portal, paletteDark, expected] : cases) {
        // On failure a missing portal answer prints as -1, which keeps it apart from the schemes'
        // own numbers.
        EXPECT_EQ(resolveDark(setting, portal, paletteDark), expected)
            << static_cast<int>(setting) << " " << (portal ? static_cast<int>(*portal) : -1) << " "
            << paletteDark;
    }
}

TEST(PaletteForScheme, KeepsTheDesktopsPaletteWhenItIsOfTheChosenKind) {
    QPalette light = test::plainPalette(QColor(0xef, 0xf0, 0xf1), QColor(0x23, 0x26, 0x29));
    // The two desktops get different accents, so the Highlight check below can tell whose accent
    // was carried over.
    light.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    QPalette dark = test::plainPalette(QColor(0x20, 0x20, 0x20), QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0xe0, 0x1b, 0x24));
    // The rest relies on these two: if a palette were classed wrongly, the checks below would run
    // the opposite branch.
    ASSERT_FALSE(isDarkPalette(light));
    ASSERT_TRUE(isDarkPalette(dark));

    EXPECT_EQ(paletteForScheme(light, false), light);
    EXPECT_EQ(paletteForScheme(dark, true), dark);

    // A light desktop palette under a dark preference: a dark palette of our
    // own, with readable text and the desktop's accent.
    for (const auto& [desktop, wantDark] : {std::pair{light, true}, std::pair{dark, false}}) {
        const QPalette chosen = paletteForScheme(desktop, wantDark);
        SCOPED_TRACE(wantDark ? "dark" : "light");
        EXPECT_EQ(isDarkPalette(chosen), wantDark);
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            const qreal textLightness = chosen.color(role).lightnessF();
            const qreal windowLightness = chosen.color(QPalette::Window).lightnessF();
            // The distance is absolute because text is lighter than the window in a dark palette
            // and darker in a light one. For scale, the dark desktop above has 0.93 against 0.13,
            // a distance of about 0.81.
            EXPECT_GT(std::abs(textLightness - windowLightness), 0.7) << role;
        }
        EXPECT_EQ(chosen.color(QPalette::Highlight), desktop.color(QPalette::Highlight));
        // If the groups differed, a window would change its background on losing focus.
        EXPECT_EQ(chosen.color(QPalette::Inactive, QPalette::Window),
                  chosen.color(QPalette::Active, QPalette::Window));
    }
}

} // namespace
} // namespace berthline
