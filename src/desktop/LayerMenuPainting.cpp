/*
 * Builds the menu's lines from a QMenu, places them on the surface and paints them into shared
 * memory for the compositor. layOut() makes one rectangle per entry of `_items`, separators
 * included; draw() and itemAt() pair the two lists by index, so it must run after the items change
 * and before either of them. Rectangles and pointer positions are in the surface's units, and only
 * the image's pixel ratio turns them into pixels. When no buffer is free, draw() leaves a note in
 * `_redrawWanted` instead of painting.
 */
#include "desktop/LayerMenu.h"

#include "desktop/MenuActions.h"
#include "desktop/MenuPalette.h"

#include <QAction>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <wayland-client.h>

#include <algorithm>

// The menu's lines, their layout on the surface and their painting.

namespace berthline {

namespace {

constexpr int kPadding = 4; // around the items, inside the frame
constexpr int kRadius = 6;  // of the frame's corners
// Odd, so that the line has a middle row: from top 10 the centre is 14, with four rows above and
// four below.
constexpr int kSeparatorHeight = 9;
constexpr int kMinimumWidth = 140;
constexpr int kTextEndPadding = 20;

} // namespace

// Drops the access key marks and turns a doubled ampersand into one: "&Save && Quit" becomes "Save
// & Quit". A lone ampersand at the end is dropped too.
QString plainMenuLabel(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                plain += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        plain += text[i];
    }
    return plain;
}

// The first single ampersand decides. A doubled one is skipped as a pair, or its second half would
// pass for a mark: "Cut && &Paste" gives "P". The loop stops one short of the end, so there is a
// character after each mark it reads.
QString menuAccessKey(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            continue;
        }
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        // A letter beyond the basic plane is two QChars.
        const qsizetype length = text[i + 1].isHighSurrogate() && i + 2 < text.size() ? 2 : 1;
        return text.mid(i + 1, length);
    }
    return {};
}

// A snapshot of the actions: a later change of text or state shows only once the items are built
// again. Hidden actions are left out, so an index here need not be the action's place in the
// QMenu.
std::vector<LayerMenuItem> layerMenuItems(const QMenu& menu) {
    std::vector<LayerMenuItem> items;
    for (QAction* action : shownMenuActions(menu)) {
        if (!action->isVisible()) {
            continue;
        }
        LayerMenuItem item;
        item.action = action;
        item.separator = action->isSeparator();
        if (!item.separator) {
            item.label = plainMenuLabel(action->text());
            item.accessKey = menuAccessKey(action->text());
            item.checkable = action->isCheckable();
            item.checked = action->isChecked();
            item.enabled = action->isEnabled();
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Opens right of and below the point, and flips to the other side of it where there is no room. In
// a 1000x800 area, a 200x300 menu at (900, 700) goes to (700, 400).
QRect placeLayerMenu(QPoint at, QSize size, QSize area) {
    int x = at.x();
    int y = at.y();
    if (x + size.width() > area.width()) {
        x = at.x() - size.width();
    }
    if (y + size.height() > area.height()) {
        y = at.y() - size.height();
    }
    // A flip can go below zero: at x 150, width 200 in an area of 300 gives -50, brought back to
    // 0. The inner max keeps the upper bound from falling under the lower, which std::clamp does
    // not allow; a menu larger than the area starts at 0.
    x = std::clamp(x, 0, std::max(0, area.width() - size.width()));
    y = std::clamp(y, 0, std::max(0, area.height() - size.height()));
    return QRect(QPoint(x, y), size);
}

void LayerMenu::layOut() {
    const QFontMetrics metrics(_menu ? _menu->font() : QFont());
    const int itemHeight = std::max(metrics.height() + 10, 26);
    // Room for the tick, kept on every line so that the labels align. draw() works out the same
    // sum from the same font; change both together.
    const int checkWidth = metrics.height() + 10;
    int textWidth = 0;
    for (const auto& item : _items) {
        textWidth = std::max(textWidth, metrics.horizontalAdvance(item.label));
    }
    const int width =
        std::max(kMinimumWidth, kPadding * 2 + checkWidth + textWidth + kTextEndPadding);
    int height = kPadding * 2;
    for (const auto& item : _items) {
        height += item.separator ? kSeparatorHeight : itemHeight;
    }
    _menuRect = placeLayerMenu(_at, QSize(width, height), _bufferSize);
    _itemRects.clear();
    // The same heights as summed above, so the last line ends `kPadding` above the menu's lower
    // edge.
    int y = _menuRect.top() + kPadding;
    for (const auto& item : _items) {
        const int h = item.separator ? kSeparatorHeight : itemHeight;
        _itemRects.emplace_back(_menuRect.left() + kPadding, y, width - kPadding * 2, h);
        y += h;
    }
}

void LayerMenu::draw() {
    if (_buffers.empty() || !_surface) {
        return;
    }
    ShmBuffer* target = freeBufferToDraw();
    if (!target) {
        // Every buffer may still be read by the compositor, and painting into one could show a
        // half-drawn frame.
        _redrawWanted = true;
        return;
    }
    _redrawWanted = false;
    // ARGB8888 in the machine's order is Qt's premultiplied ARGB32.
    const QSize pixels = target->size;
    // Wraps the buffer's memory without a copy, so the painter writes straight into what the
    // compositor will read.
    QImage image(static_cast<uchar*>(target->pixels), pixels.width(), pixels.height(),
                 pixels.width() * 4, QImage::Format_ARGB32_Premultiplied);
    // Drawn in the surface's units, at the output's density.
    image.setDevicePixelRatio(_bufferScale.factor());
    // The panel's palette, as the row's menu has: the user's choice of light
    // or dark, else the desktop's.
    const QPalette palette = menuPalette();
    const QFont font = _menu ? _menu->font() : QFont();
    const QFontMetrics metrics(font);
    QPainter painter(&image);
    // Source replaces pixels; blending a transparent colour over them would change nothing and
    // leave the buffer's earlier highlight and corners in place.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(_menuRect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    // Moved in by half a unit, so that the one-unit outline fills whole pixels at scale 1 rather
    // than blurring over two.
    frame.addRoundedRect(QRectF(_menuRect).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    // Lines in the text's colour, faint: they show on light and dark alike.
    QColor line = palette.color(QPalette::WindowText);
    line.setAlphaF(0.2f);
    painter.fillPath(frame, palette.color(QPalette::Window));
    painter.setPen(QPen(line, 1));
    painter.drawPath(frame);
    painter.setFont(font);
    const int checkWidth = metrics.height() + 10;
    for (std::size_t i = 0; i < _items.size(); ++i) {
        const LayerMenuItem& item = _items[i];
        const QRect& rect = _itemRects[i];
        if (item.separator) {
            painter.setPen(QPen(line, 1));
            const int y = rect.center().y();
            painter.drawLine(QPointF(rect.left() + 4, y + 0.5), QPointF(rect.right() - 4, y + 0.5));
            continue;
        }
        const bool hovered = static_cast<int>(i) == _hovered && item.enabled;
        if (hovered) {
            QPainterPath highlight;
            highlight.addRoundedRect(QRectF(rect), 4, 4);
            painter.fillPath(highlight, palette.color(QPalette::Highlight));
        }
        const QColor text = !item.enabled ? palette.color(QPalette::Disabled, QPalette::WindowText)
                            : hovered     ? palette.color(QPalette::HighlightedText)
                                          : palette.color(QPalette::WindowText);
        painter.setPen(QPen(text, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (item.checkable && item.checked) {
            const QRectF box(rect.left() + 6, rect.center().y() - 5, 10, 10);
            QPainterPath tick;
            tick.moveTo(box.left(), box.center().y());
            tick.lineTo(box.left() + 3.5, box.bottom() - 1);
            tick.lineTo(box.right(), box.top() + 1);
            painter.drawPath(tick);
        }
        painter.drawText(rect.adjusted(checkWidth, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         item.label);
    }
    // Painting has to be finished before the buffer is handed over below.
    painter.end();
    setSurfaceScale(_surface, _viewport, _bufferScale, _bufferSize);
    wl_surface_attach(_surface, target->buffer, 0, 0);
    // Damage is given in the surface's units, like `_menuRect`. Attach and damage stay pending
    // until the commit applies them together.
    wl_surface_damage(_surface, _menuRect.x(), _menuRect.y(), _menuRect.width(),
                      _menuRect.height());
    wl_surface_commit(_surface);
    target->busy = true;
    flush();
}

// Gives -1 for the padding, separators and disabled items, which hover() takes as nothing lit.
int LayerMenu::itemAt(QPoint point) const {
    for (std::size_t i = 0; i < _itemRects.size(); ++i) {
        if (_itemRects[i].contains(point) && !_items[i].separator && _items[i].enabled) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace berthline
