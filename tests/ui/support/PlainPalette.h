#pragma once

#include <QColor>
#include <QPalette>

namespace berthline::test {

// A desktop palette reduced to one background and one text colour, in every
// colour group: enough for the views, which derive all their colours from the
// window and its text.
QPalette plainPalette(const QColor& window, const QColor& text);

} // namespace berthline::test
