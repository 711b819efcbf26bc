#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QString>

namespace berthline {

enum class TrayTint { Gray, Green, Orange };

// What the tray item shows: the number of listed servers and the text of the
// last scan's failure (empty when the last scan succeeded).
struct TrayIconState {
    int count = 0;
    QString errorText;

    bool hasError() const { return !errorText.isEmpty(); }
    bool operator==(const TrayIconState&) const = default;
};

// Orange while a failure leaves the list empty, green while servers are
// listed (a failure does not change that), gray otherwise.
TrayTint trayTint(const TrayIconState& state);
QColor tintColor(TrayTint tint);

// The count as the badge shows it: the locale's digits, or "99+" (in the
// locale's digits) from 100 on, where three digits stop being legible in a
// tray slot.
QString trayBadgeText(int count, const QLocale& locale);

// "3 dev servers", "1 dev server", "No dev servers", with the exact count in
// the locale's format, and the failure's text on a second line.
QString trayToolTip(const TrayIconState& state, const QLocale& locale);

// Paints the tinted plug with the count badge into a square of `logicalSize`
// pixels at `devicePixelRatio`, so the image is crisp on HiDPI screens.
QImage renderTrayIcon(const TrayIconState& state, int logicalSize, qreal devicePixelRatio,
                      const QLocale& locale);

// The icon handed to the tray: every size a tray asks for, drawn for 1x and
// 2x rather than scaled.
QIcon makeTrayIcon(const TrayIconState& state, const QLocale& locale);

} // namespace berthline
