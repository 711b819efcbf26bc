#include "app/TrayIconPainter.h"

#include <QColor>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace berthline {
namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// The most common fully opaque colour in the top third of the icon, where the
// plug's prongs and body are and the badge never reaches.
QRgb dominantGlyphColour(const QImage& image) {
    std::map<QRgb, int> counts;
    const int rows = image.height() / 3;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) == 255) {
                ++counts[px];
            }
        }
    }
    QRgb best = 0;
    int bestCount = 0;
    for (const auto& [colour, count] : counts) {
        if (count > bestCount) {
            best = colour;
            bestCount = count;
        }
    }
    return best;
}

// The bounding box of the badge's digits: near-white, opaque pixels (none of
// the three tints is near white).
QRect digitInk(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) > 200 && qRed(px) > 200 && qGreen(px) > 200 && qBlue(px) > 200) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

struct TintCase {
    const char* name;
    int count;
    const char* error;
    QColor expected;
};

class TrayTintTest : public ::testing::TestWithParam<TintCase> {};

TEST_P(TrayTintTest, PaintsThePlugInTheStateColour) {
    const TintCase& c = GetParam();
    const TrayIconState state{c.count, QString::fromUtf8(c.error)};
    for (qreal dpr : {1.0, 2.0}) {
        const QImage image =
            renderTrayIcon(state, 22, dpr, kEnglish).convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(QColor(dominantGlyphColour(image)), c.expected) << "at " << dpr << "x";
    }
}

INSTANTIATE_TEST_SUITE_P(Rule, TrayTintTest,
                         ::testing::Values(TintCase{"NothingIsGray", 0, "", QColor(142, 142, 147)},
                                           TintCase{"EntriesAreGreen", 3, "", QColor(52, 199, 89)},
                                           TintCase{"EntriesWithErrorStayGreen", 3,
                                                    "Port scan timed out", QColor(52, 199, 89)},
                                           TintCase{"ErrorWithoutEntriesIsOrange", 0,
                                                    "Port scan timed out", QColor(255, 149, 0)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrayBadgeText, CountsInTheLocaleAndCapsAtThreeDigits) {
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    const std::tuple<int, QLocale, QString> cases[] = {
        {0, kEnglish, QStringLiteral("0")},
        {1, kEnglish, QStringLiteral("1")},
        {12, kEnglish, QStringLiteral("12")},
        {99, kEnglish, QStringLiteral("99")},
        {100, kEnglish, QStringLiteral("99+")},
        {1234, kEnglish, QStringLiteral("99+")},
        {-3, kEnglish, QStringLiteral("0")},
        {12, arabic, QString::fromUtf8("\u0661\u0662")},
        {1234, arabic, QString::fromUtf8("\u0669\u0669+")},
    };
    for (const auto& [count, locale, expected] : cases) {
        EXPECT_EQ(trayBadgeText(count, locale), expected) << count;
    }
}

TEST(TrayToolTip, SaysTheCountInWordsWithTheErrorBelow) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const std::tuple<int, QString, QLocale, QString> cases[] = {
        {0, {}, kEnglish, QStringLiteral("No dev servers")},
        {1, {}, kEnglish, QStringLiteral("1 dev server")},
        {3, {}, kEnglish, QStringLiteral("3 dev servers")},
        {1234, {}, kEnglish, QStringLiteral("1,234 dev servers")},
        {1234, {}, german, QStringLiteral("1.234 dev servers")},
        {0, QStringLiteral("Port scan timed out"), kEnglish,
         QStringLiteral("No dev servers\nPort scan timed out")},
        {2, QStringLiteral("Port scan failed: exit 1"), kEnglish,
         QStringLiteral("2 dev servers\nPort scan failed: exit 1")},
    };
    for (const auto& [count, error, locale, expected] : cases) {
        EXPECT_EQ(trayToolTip(TrayIconState{count, error}, locale), expected);
    }
}

// The badge for 0, 1, 12 and 1234 servers at 1x and 2x: drawn at the device
// resolution, inside the square, tall enough to read, and as wide as its
// digits need.
TEST(TrayBadge, IsLegibleAndInsideTheSquareAtEachScale) {
    constexpr int kSize = 22;
    for (qreal dpr : {1.0, 2.0}) {
        std::map<int, QRect> inks;
        for (int count : {0, 1, 12, 1234}) {
            const QImage image = renderTrayIcon(TrayIconState{count, {}}, kSize, dpr, kEnglish)
                                     .convertToFormat(QImage::Format_ARGB32);
            SCOPED_TRACE(::testing::Message() << count << " at " << dpr << "x");
            ASSERT_EQ(image.width(), kSize * dpr);
            ASSERT_EQ(image.height(), kSize * dpr);

            const QRect ink = digitInk(image);
            ASSERT_FALSE(ink.isEmpty());
            // Not clipped by the square's edges.
            EXPECT_GT(ink.left(), 0);
            EXPECT_LT(ink.right(), image.width() - 1);
            EXPECT_LT(ink.bottom(), image.height() - 1);
            // In the badge at the bottom, clear of the prongs.
            EXPECT_GE(ink.top(), image.height() * 0.4);
            // Digits at least 7 px tall on a 1x tray: legible at 22 px.
            EXPECT_GE(ink.height(), 7 * dpr);
            // The plug keeps its colour around the badge.
            const QColor glyph(dominantGlyphColour(image));
            EXPECT_EQ(glyph, count > 0 ? QColor(52, 199, 89) : QColor(142, 142, 147));
            inks[count] = ink;
        }
        // One digit, two digits, then the capped "99+".
        EXPECT_GT(inks[12].width(), inks[1].width() * 1.5);
        EXPECT_GT(inks[1234].width(), inks[12].width());
        EXPECT_NEAR(inks[0].height(), inks[1].height(), dpr);
    }
}

// WCAG's contrast ratio of two opaque colours: 1 (none) to 21.
double contrast(QRgb a, QRgb b) {
    auto luminance = [](QRgb c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Whatever the bar under it, light or dark, the count reads: its digits
// stand out from the pill, and the pill from the bar (by its dark fill on a
// light bar, by its light rim on a dark one).
TEST(TrayBadge, ReadsOnADarkAndOnALightBar) {
    const QColor bars[] = {QColor(0, 0, 0), QColor(0x2a, 0x2e, 0x32), QColor(0x3d, 0x3d, 0x3d),
                           QColor(0xef, 0xf0, 0xf1), QColor(0xff, 0xff, 0xff)};
    for (const QColor& bar : bars) {
        for (qreal dpr : {1.0, 2.0}) {
            SCOPED_TRACE(::testing::Message() << bar.name().toStdString() << " at " << dpr << "x");
            const QImage icon = renderTrayIcon(TrayIconState{12, {}}, 22, dpr, kEnglish)
                                    .convertToFormat(QImage::Format_ARGB32);
            const QRect ink = digitInk(icon);
            ASSERT_FALSE(ink.isEmpty());
            QImage flat = icon;
            flat.setDevicePixelRatio(1.0); // composed pixel for pixel
            QImage onBar(icon.size(), QImage::Format_RGB32);
            onBar.fill(bar);
            QPainter(&onBar).drawImage(QPoint(0, 0), flat);
            const int row = ink.center().y();

            // The brightest digit pixel against the pill just left of the digits.
            QRgb digit = onBar.pixel(ink.left(), row);
            for (int x = ink.left(); x <= ink.right(); ++x) {
                if (qGray(onBar.pixel(x, row)) > qGray(digit)) {
                    digit = onBar.pixel(x, row);
                }
            }
            const QRgb pill = onBar.pixel(ink.left() - static_cast<int>(std::lround(2 * dpr)), row);
            EXPECT_GE(contrast(digit, pill), 7.0);

            // The badge's edge: the strongest step from the bar along the
            // row, right of the digits out to the square's edge.
            double edge = 1.0;
            for (int x = ink.right() + 1; x < onBar.width(); ++x) {
                edge = std::max(edge, contrast(onBar.pixel(x, row), bar.rgb()));
            }
            EXPECT_GE(edge, 2.5);
        }
    }
}

TEST(TrayBadge, TwoTimesIsDrawnNotScaled) {
    // A 2x icon drawn at its own resolution matches a 1x icon of twice the
    // size; one scaled up from 1x would be blurred and differ at the edges.
    const TrayIconState state{12, {}};
    const QImage native =
        renderTrayIcon(state, 22, 2.0, kEnglish).convertToFormat(QImage::Format_ARGB32);
    const QImage big =
        renderTrayIcon(state, 44, 1.0, kEnglish).convertToFormat(QImage::Format_ARGB32);
    EXPECT_DOUBLE_EQ(native.devicePixelRatio(), 2.0);
    const QImage scaled = renderTrayIcon(state, 22, 1.0, kEnglish)
                              .scaled(44, 44, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    auto distance = [](const QImage& a, const QImage& b) {
        long total = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                total += std::abs(qAlpha(p) - qAlpha(q)) + std::abs(qRed(p) - qRed(q)) +
                         std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            }
        }
        return total;
    };
    EXPECT_LT(distance(native, big), distance(native, scaled) / 2);
}

TEST(TrayIcon, OffersEveryCommonTraySize) {
    const QIcon icon = makeTrayIcon(TrayIconState{3, {}}, kEnglish);
    for (int size : {16, 22, 24, 32, 44, 48}) {
        EXPECT_EQ(icon.pixmap(QSize(size, size)).size(), QSize(size, size)) << size;
    }
}

} // namespace
} // namespace berthline
