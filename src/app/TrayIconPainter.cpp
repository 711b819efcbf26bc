#include "app/TrayIconPainter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace berthline {

namespace {

constexpr int kBadgeLimit = 100;

// The badge and the glyph are laid out in fractions of the square, so an icon
// drawn at 22 px and 2x is the same picture as one drawn at 44 px and 1x.
constexpr qreal kGlyphScale = 0.86;      // the plug, anchored top-left
constexpr qreal kBadgeHeight = 0.56;     // of the square
constexpr qreal kBadgeTextHeight = 0.64; // digit height: of the badge's height
constexpr qreal kBadgeGap = 0.07;        // cleared ring between plug and badge

const QColor kBadgeFill(28, 28, 30, 240);
const QColor kBadgeText(255, 255, 255);
// Strong enough to part the pill from a mid-grey bar as well as a black one.
const QColor kBadgeRim(255, 255, 255, 120);

QSvgRenderer& plugRenderer() {
    static QSvgRenderer renderer(QStringLiteral(":/berthline/app/plug.svg"));
    return renderer;
}

QImage tintedPlug(QSize deviceSize, const QColor& tint) {
    QImage layer(deviceSize, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    plugRenderer().render(&p, QRectF(QPointF(0, 0), QSizeF(deviceSize)));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(layer.rect(), tint);
    return layer;
}

QFont badgeFont(qreal pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setBold(true);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

} // namespace

TrayTint trayTint(const TrayIconState& state) {
    if (state.hasError() && state.count == 0) {
        return TrayTint::Orange;
    }
    if (state.count > 0) {
        return TrayTint::Green;
    }
    return TrayTint::Gray;
}

QColor tintColor(TrayTint tint) {
    switch (tint) {
    case TrayTint::Green:
        return QColor(52, 199, 89);
    case TrayTint::Orange:
        return QColor(255, 149, 0);
    case TrayTint::Gray:
        return QColor(142, 142, 147);
    }
    return QColor(142, 142, 147);
}

QString trayBadgeText(int count, const QLocale& locale) {
    const int shown = std::max(0, count);
    if (shown >= kBadgeLimit) {
        return locale.toString(kBadgeLimit - 1) + QLatin1Char('+');
    }
    return locale.toString(shown);
}

QString trayToolTip(const TrayIconState& state, const QLocale& locale) {
    QString line;
    if (state.count <= 0) {
        line = QStringLiteral("No dev servers");
    } else if (state.count == 1) {
        line = QStringLiteral("%1 dev server").arg(locale.toString(1));
    } else {
        line = QStringLiteral("%1 dev servers").arg(locale.toString(state.count));
    }
    if (state.hasError()) {
        line += QLatin1Char('\n') + state.errorText;
    }
    return line;
}

QImage renderTrayIcon(const TrayIconState& state, int logicalSize, qreal devicePixelRatio,
                      const QLocale& locale) {
    const qreal s = std::max(1, logicalSize);
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int device = static_cast<int>(std::lround(s * dpr));

    QImage image(device, device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);

    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                     QPainter::SmoothPixmapTransform);

    // The plug, painted at device resolution and tinted.
    const int glyphDevice = static_cast<int>(std::lround(device * kGlyphScale));
    QImage plug = tintedPlug(QSize(glyphDevice, glyphDevice), tintColor(trayTint(state)));
    plug.setDevicePixelRatio(dpr);
    p.drawImage(QPointF(0, 0), plug);

    // The badge: a pill in the bottom-right corner, as wide as its digits.
    const QString text = trayBadgeText(state.count, locale);
    const qreal badgeHeight = s * kBadgeHeight;
    // Digits sized by their ink, so that they fill the same share of the pill
    // whatever the monospaced font's own proportions.
    const qreal wantedDigitHeight = badgeHeight * kBadgeTextHeight * dpr;
    QFont font = badgeFont(wantedDigitHeight / 0.73);
    const qreal measured = QFontMetricsF(font).tightBoundingRect(QStringLiteral("0")).height();
    if (measured > 0) {
        font = badgeFont(font.pixelSize() * wantedDigitHeight / measured);
    }
    QFontMetricsF metrics(font);
    qreal padding = badgeHeight * 0.28;
    qreal textWidth = metrics.tightBoundingRect(text).width() / dpr;
    if (textWidth + 2 * padding > s) {
        // Too wide for the square: tighter padding, then narrower digits,
        // rather than clipping them.
        padding = badgeHeight * 0.14;
        const qreal room = s - 2 * padding;
        if (textWidth > room) {
            font = badgeFont(font.pixelSize() * room / textWidth);
            metrics = QFontMetricsF(font);
            textWidth = metrics.tightBoundingRect(text).width() / dpr;
        }
    }
    const qreal badgeWidth = std::clamp(textWidth + 2 * padding, badgeHeight, s);
    const QRectF badge(s - badgeWidth, s - badgeHeight, badgeWidth, badgeHeight);
    const qreal radius = badgeHeight / 2;

    // A transparent ring keeps the badge apart from the plug under it.
    const qreal gap = s * kBadgeGap;
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(badge.adjusted(-gap, -gap, gap, gap), radius + gap, radius + gap);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(kBadgeFill);
    // A faint light rim sets the dark pill off a dark tray bar.
    p.setPen(QPen(kBadgeRim, 1.0 / dpr));
    const qreal inset = 0.5 / dpr;
    p.drawRoundedRect(badge.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);

    // The digits are drawn in device pixels, centred on their own ink so that
    // they sit in the middle of the pill whatever the font's line metrics.
    p.save();
    p.scale(1 / dpr, 1 / dpr);
    p.setFont(font);
    p.setPen(kBadgeText);
    const QRectF ink = metrics.tightBoundingRect(text);
    const QPointF centre = badge.center() * dpr;
    p.drawText(QPointF(centre.x() - ink.center().x(), centre.y() - ink.center().y()), text);
    p.restore();
    return image;
}

QIcon makeTrayIcon(const TrayIconState& state, const QLocale& locale) {
    QIcon icon;
    for (int size : {16, 20, 22, 24, 32, 44, 48, 64}) {
        icon.addPixmap(QPixmap::fromImage(renderTrayIcon(state, size, 1.0, locale)));
    }
    return icon;
}

} // namespace berthline
