#include "desktop/LayerPanelSurface.h"

#include "base/Logger.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QWheelEvent>

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cmath>
#include <cstring>

// The pointer's and the keyboard's events on the layer panel's surfaces,
// sent on to the scene's window; keys through the compositor's keymap.

namespace berthline {

namespace {

// A wheel's notch is 10 units of the axis, and 120 of Qt's angle.
constexpr double kAnglePerAxisUnit = 12.0;

} // namespace

void LayerPanelSurface::pointerMoved(wl_surface* surface, QPointF at) {
    _pointerSurface = surface;
    if (!isOpen() || !_window) {
        return;
    }
    _pointerAt = at;
    if (surface != _panelSurface) {
        return;
    }
    QMouseEvent move(QEvent::MouseMove, at, at, at + QPointF(_at), Qt::NoButton, _buttons,
                     _modifiers);
    QCoreApplication::sendEvent(_window, &move);
}

void LayerPanelSurface::pointerLeft() {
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
    _buttons.setFlag(which, pressed);
    QMouseEvent event(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, _pointerAt,
                      _pointerAt, _pointerAt + QPointF(_at), which, _buttons, _modifiers);
    QCoreApplication::sendEvent(_window, &event);
}

void LayerPanelSurface::pointerAxis(std::uint32_t axis, double value) {
    if (!isOpen() || !_window || _pointerSurface != _panelSurface) {
        return;
    }
    const int angle = static_cast<int>(std::lround(-value * kAnglePerAxisUnit));
    const QPoint delta =
        axis == WL_POINTER_AXIS_HORIZONTAL_SCROLL ? QPoint(angle, 0) : QPoint(0, angle);
    QWheelEvent wheel(_pointerAt, _pointerAt + QPointF(_at), QPoint(), delta, _buttons, _modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(_window, &wheel);
}

void LayerPanelSurface::keyboardEntered() {
    if (!_window) {
        return;
    }
    QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(_window, &in);
}

void LayerPanelSurface::takeKeymap(std::int32_t fd, std::uint32_t size) {
    if (size == 0 || size > (1U << 24)) {
        return;
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        return;
    }
    if (!_xkb) {
        _xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    }
    // The text ends with a NUL within `size`.
    xkb_keymap* keymap =
        _xkb ? xkb_keymap_new_from_buffer(_xkb, static_cast<const char*>(mapped),
                                          ::strnlen(static_cast<const char*>(mapped), size),
                                          XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
             : nullptr;
    ::munmap(mapped, size);
    if (!keymap) {
        Logger::shell().debug("The compositor's keymap could not be read; keys by their codes");
        return;
    }
    if (_xkbState) {
        xkb_state_unref(_xkbState);
    }
    if (_keymap) {
        xkb_keymap_unref(_keymap);
    }
    _keymap = keymap;
    _xkbState = xkb_state_new(keymap);
}

void LayerPanelSurface::takeModifiers(std::uint32_t depressed, std::uint32_t latched,
                                      std::uint32_t locked, std::uint32_t group) {
    xkb_state_update_mask(_xkbState, depressed, latched, locked, 0, 0, group);
    const auto active = [this](const char* name) {
        return xkb_state_mod_name_is_active(_xkbState, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    Qt::KeyboardModifiers modifiers;
    modifiers.setFlag(Qt::ShiftModifier, active(XKB_MOD_NAME_SHIFT));
    modifiers.setFlag(Qt::ControlModifier, active(XKB_MOD_NAME_CTRL));
    modifiers.setFlag(Qt::AltModifier, active(XKB_MOD_NAME_ALT));
    modifiers.setFlag(Qt::MetaModifier, active(XKB_MOD_NAME_LOGO));
    _modifiers = modifiers;
}

void LayerPanelSurface::key(std::uint32_t code, std::uint32_t state) {
    if (!isOpen() || !_window) {
        return;
    }
    ForwardedKey key;
    if (_xkbState) {
        // xkb numbers keys from 8 on.
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(_xkbState, code + 8);
        key.key = qtKeyForKeysym(sym);
        char text[16] = {};
        xkb_state_key_get_utf8(_xkbState, code + 8, text, sizeof text);
        key.text = QString::fromUtf8(text);
    } else {
        key = forwardedKey(code, _modifiers.testFlag(Qt::ShiftModifier));
    }
    if (key.key == 0) {
        return;
    }
    const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    QKeyEvent event(pressed ? QEvent::KeyPress : QEvent::KeyRelease, key.key, _modifiers,
                    _modifiers.testFlag(Qt::ControlModifier) ? QString() : key.text);
    QCoreApplication::sendEvent(_window, &event);
}

} // namespace berthline
