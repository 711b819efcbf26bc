#include "desktop/LayerPanelSurface.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <string_view>

// The layer panel's arithmetic, apart from any connection: the room the bars
// leave, and the keys as Qt names them.

namespace berthline {

QRect layerWorkArea(QSize output, std::optional<QSize> free, QPoint pointer) {
    if (!output.isValid() || output.isEmpty()) {
        return {};
    }
    if (!free || free->isEmpty()) {
        return QRect(QPoint(0, 0), output);
    }
    const int width = std::min(free->width(), output.width());
    const int height = std::min(free->height(), output.height());
    // The bars' room is on the side of the click: a bar at the top leaves
    // the room under it, one at the bottom the room over it.
    const int x = pointer.x() < output.width() / 2 ? output.width() - width : 0;
    const int y = pointer.y() < output.height() / 2 ? output.height() - height : 0;
    return QRect(x, y, width, height);
}

ForwardedKey forwardedKey(std::uint32_t code, bool shift) {
    static constexpr std::string_view kLetters[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr std::uint32_t kRowStarts[] = {KEY_Q, KEY_A, KEY_Z};
    for (std::size_t row = 0; row < 3; ++row) {
        if (code >= kRowStarts[row] && code < kRowStarts[row] + kLetters[row].size()) {
            const char lower = kLetters[row][code - kRowStarts[row]];
            const char typed = shift ? static_cast<char>(lower - 'a' + 'A') : lower;
            return {Qt::Key_A + (lower - 'a'), QString(QLatin1Char(typed))};
        }
    }
    if (code >= KEY_1 && code <= KEY_0) {
        static constexpr char kShifted[] = "!@#$%^&*()";
        const int digit = code == KEY_0 ? 0 : static_cast<int>(code - KEY_1) + 1;
        const int index = code == KEY_0 ? 9 : digit - 1;
        if (shift) {
            return {Qt::Key_Exclam, QString(QLatin1Char(kShifted[index]))};
        }
        return {Qt::Key_0 + digit, QString(QLatin1Char(static_cast<char>('0' + digit)))};
    }
    switch (code) {
    case KEY_ESC:
        return {Qt::Key_Escape, QString(QChar(0x1b))};
    case KEY_ENTER:
        return {Qt::Key_Return, QStringLiteral("\r")};
    case KEY_KPENTER:
        return {Qt::Key_Enter, QStringLiteral("\r")};
    case KEY_SPACE:
        return {Qt::Key_Space, QStringLiteral(" ")};
    case KEY_TAB:
        return {shift ? Qt::Key_Backtab : Qt::Key_Tab, QStringLiteral("\t")};
    case KEY_BACKSPACE:
        return {Qt::Key_Backspace, QString(QChar(0x08))};
    case KEY_DELETE:
        return {Qt::Key_Delete, QString(QChar(0x7f))};
    case KEY_UP:
        return {Qt::Key_Up, {}};
    case KEY_DOWN:
        return {Qt::Key_Down, {}};
    case KEY_LEFT:
        return {Qt::Key_Left, {}};
    case KEY_RIGHT:
        return {Qt::Key_Right, {}};
    case KEY_HOME:
        return {Qt::Key_Home, {}};
    case KEY_END:
        return {Qt::Key_End, {}};
    case KEY_PAGEUP:
        return {Qt::Key_PageUp, {}};
    case KEY_PAGEDOWN:
        return {Qt::Key_PageDown, {}};
    case KEY_MENU:
    case KEY_COMPOSE:
        return {Qt::Key_Menu, {}};
    case KEY_F10:
        return {Qt::Key_F10, {}};
    case KEY_MINUS:
        return {shift ? Qt::Key_Underscore : Qt::Key_Minus,
                shift ? QStringLiteral("_") : QStringLiteral("-")};
    case KEY_DOT:
        return {shift ? Qt::Key_Greater : Qt::Key_Period,
                shift ? QStringLiteral(">") : QStringLiteral(".")};
    case KEY_COMMA:
        return {shift ? Qt::Key_Less : Qt::Key_Comma,
                shift ? QStringLiteral("<") : QStringLiteral(",")};
    case KEY_SLASH:
        return {shift ? Qt::Key_Question : Qt::Key_Slash,
                shift ? QStringLiteral("?") : QStringLiteral("/")};
    default:
        break;
    }
    return {};
}

int qtKeyForKeysym(std::uint32_t keysym) {
    if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z) {
        return Qt::Key_A + static_cast<int>(keysym - XKB_KEY_a);
    }
    if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z) {
        return Qt::Key_A + static_cast<int>(keysym - XKB_KEY_A);
    }
    if (keysym >= XKB_KEY_0 && keysym <= XKB_KEY_9) {
        return Qt::Key_0 + static_cast<int>(keysym - XKB_KEY_0);
    }
    switch (keysym) {
    case XKB_KEY_Escape:
        return Qt::Key_Escape;
    case XKB_KEY_Return:
        return Qt::Key_Return;
    case XKB_KEY_KP_Enter:
        return Qt::Key_Enter;
    case XKB_KEY_Tab:
        return Qt::Key_Tab;
    case XKB_KEY_ISO_Left_Tab:
        return Qt::Key_Backtab;
    case XKB_KEY_space:
        return Qt::Key_Space;
    case XKB_KEY_BackSpace:
        return Qt::Key_Backspace;
    case XKB_KEY_Delete:
        return Qt::Key_Delete;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
        return Qt::Key_Up;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
        return Qt::Key_Down;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
        return Qt::Key_Left;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
        return Qt::Key_Right;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
        return Qt::Key_Home;
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
        return Qt::Key_End;
    case XKB_KEY_Prior:
    case XKB_KEY_KP_Prior:
        return Qt::Key_PageUp;
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next:
        return Qt::Key_PageDown;
    case XKB_KEY_Menu:
        return Qt::Key_Menu;
    case XKB_KEY_F10:
        return Qt::Key_F10;
    case XKB_KEY_minus:
        return Qt::Key_Minus;
    case XKB_KEY_period:
        return Qt::Key_Period;
    case XKB_KEY_comma:
        return Qt::Key_Comma;
    case XKB_KEY_slash:
        return Qt::Key_Slash;
    default:
        break;
    }
    return 0;
}

} // namespace berthline
