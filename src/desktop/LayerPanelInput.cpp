/*
 * Rebuilds the compositor's pointer and keyboard events as Qt events and sends them to the scene's
 * window at once, so its handlers run before each method returns. Motion records the surface and
 * position that button and wheel events, which bring neither, rely on; `_buttons` holds what is
 * pressed between events. Only events over the panel's own surface reach the scene, while a press
 * on the catcher surface is reported as a click outside.
 */
#include "desktop/LayerPanelSurface.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QWheelEvent>

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cmath>

// The pointer's and the keyboard's events on the layer panel's surfaces,
// sent on to the scene's window; keys through the compositor's keymap
// (see XkbKeyboard).

namespace berthline {

namespace {

// A wheel's notch is 10 units of the axis, and 120 of Qt's angle.
constexpr double kAnglePerAxisUnit = 12.0;

} // namespace

void LayerPanelSurface::pointerMoved(wl_surface* surface, QPointF at) {
    // Recorded before the checks, so that it stays right even while the panel is closed.
    _pointerSurface = surface;
    if (!isOpen() || !_window) {
        return;
    }
    _pointerAt = at;
    if (surface != _panelSurface) {
        return;
    }
    // `at` is relative to the panel, and `_at` is added for the global position: (10, 20) on a
    // panel at (300, 40) gives (310, 60).
    QMouseEvent move(QEvent::MouseMove, at, at, at + QPointF(_at), Qt::NoButton, _buttons,
                     _keys.modifiers());
    QCoreApplication::sendEvent(_window, &move);
}

void LayerPanelSurface::pointerLeft() {
    // Worked out before the pointer is cleared. The null test matters because two null surfaces
    // would compare equal and send a false leave.
    const bool wasOnPanel = _pointerSurface == _panelSurface && _panelSurface != nullptr;
    _pointerSurface = nullptr;
    if (wasOnPanel && _window) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(_window, &leave);
    }
}

void LayerPanelSurface::pointerButton(std::uint32_t button, std::uint32_t state) {
    if (!isOpen() || !_window) {
        return;
    }
    const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
    if (_pointerSurface != _panelSurface) {
        // The press alone counts, so one click is reported once.
        if (pressed && _pointerSurface == _catcherSurface) {
            emit outsideClicked();
        }
        return;
    }
    const Qt::MouseButton which = button == BTN_LEFT     ? Qt::LeftButton
                                  : button == BTN_RIGHT  ? Qt::RightButton
                                  : button == BTN_MIDDLE ? Qt::MiddleButton
                                                         : Qt::NoButton;
    if (which == Qt::NoButton) {
        return;
    }
    // Updated before the event is built, as Qt expects: a press includes its own button and a
    // release does not. With left held, pressing right gives both, and releasing it gives left
    // alone.
    _buttons.setFlag(which, pressed);
    QMouseEvent event(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, _pointerAt,
                      _pointerAt, _pointerAt + QPointF(_at), which, _buttons, _keys.modifiers());
    QCoreApplication::sendEvent(_window, &event);
}

void LayerPanelSurface::pointerAxis(std::uint32_t axis, double value) {
    if (!isOpen() || !_window || _pointerSurface != _panelSurface) {
        return;
    }
    // Wayland counts down and right as positive, Qt up and left, hence the minus: a notch of 10
    // becomes -120.
    const int angle = static_cast<int>(std::lround(-value * kAnglePerAxisUnit));
    const QPoint delta =
        axis == WL_POINTER_AXIS_HORIZONTAL_SCROLL ? QPoint(angle, 0) : QPoint(0, angle);
    QWheelEvent wheel(_pointerAt, _pointerAt + QPointF(_at), QPoint(), delta, _buttons,
                      _keys.modifiers(), Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(_window, &wheel);
}

// Without a focus event the scene would have no active item to take the keys that key() sends.
void LayerPanelSurface::keyboardEntered() {
    if (!_window) {
        return;
    }
    QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(_window, &in);
}

void LayerPanelSurface::key(std::uint32_t code, std::uint32_t state) {
    if (!isOpen() || !_window) {
        return;
    }
    const ForwardedKey key = _keys.key(code);
    if (key.key == 0) {
        return;
    }
    const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    const Qt::KeyboardModifiers modifiers = _keys.modifiers();
    // With Control held the event carries the key but no text, so a shortcut types nothing into a
    // field.
    QKeyEvent event(pressed ? QEvent::KeyPress : QEvent::KeyRelease, key.key, modifiers,
                    modifiers.testFlag(Qt::ControlModifier) ? QString() : key.text);
    QCoreApplication::sendEvent(_window, &event);
}

} // namespace berthline
