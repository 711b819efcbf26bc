/*
 * Fills a palette from two colours: backgrounds take the window colour, and their texts the text
 * colour. Active, inactive and disabled groups match, so focus changes none of these roles. Other
 * roles keep Qt's defaults.
 */
#include "ui/support/PlainPalette.h"

namespace berthline::test {

QPalette plainPalette(const QColor& window, const QColor& text) {
    QPalette palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, window);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, window);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    return palette;
}

} // namespace berthline::test
