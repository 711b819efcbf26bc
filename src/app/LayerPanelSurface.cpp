/*
 * Shows a Qt Quick scene as a sub-surface of a clear, output-wide layer surface, over a Wayland
 * connection of its own. connectToCompositor() binds the globals, setWindow() hands over the scene
 * and open() creates the surfaces, but nothing is drawn until the compositor's configure event
 * reaches configured(). From then on scene changes are merged by scheduleRender() into render(),
 * which draws off screen with OpenGL and copies the pixels into shared-memory buffers. Input runs
 * the other way: LayerPanelListeners passes it to the surface, which sends it to the window as Qt
 * events.
 */
#include "app/LayerPanelSurface.h"

#include "app/LayerMenu.h"
#include "app/LayerShellProtocol.h"
#include "scanning/Logger.h"
#include "ui/panel/FloatingTooltipPanel.h"
#include "ui/platform/Appearance.h"
#include "ui/platform/ContextMenu.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QPainterPath>
#include <QQuickGraphicsDevice>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWheelEvent>

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace berthline {

namespace {

// At version 5 the pointer is never sent axis_value120, which comes with version 8, so that
// handler can stay empty. A lower version is taken when the compositor offers one, since binding
// above its offer is a protocol error.
constexpr std::uint32_t kSeatVersion = 5;
// The modifiers' bits in the compositor's keymap: xkb's usual order.
constexpr std::uint32_t kShiftMask = 1U << 0;
constexpr std::uint32_t kControlMask = 1U << 2;
constexpr std::uint32_t kAltMask = 1U << 3;
constexpr std::uint32_t kSuperMask = 1U << 6;
// A wheel's notch is 10 units of the axis, and 120 of Qt's angle.
constexpr double kAnglePerAxisUnit = 12.0;
// Frames in flight at most: one on screen, one drawn, one spare.
constexpr std::size_t kMostBuffers = 3;

} // namespace

// Places the free rectangle of an output, whose size is known but not its position. On a 1920x1080
// output with 1920x1048 free, a pointer at y 10 puts it at y 32, and a pointer at y 1070 puts it
// at y 0. An invalid output gives an empty rectangle, a missing or empty `free` the whole output.
QRect layerWorkArea(QSize output, std::optional<QSize> free, QPoint pointer) {
    if (!output.isValid() || output.isEmpty()) {
        return {};
    }
    if (!free || free->isEmpty()) {
        return QRect(QPoint(0, 0), output);
    }
    // Clamped so that x and y below cannot go negative when `free` is larger than the output.
    const int width = std::min(free->width(), output.width());
    const int height = std::min(free->height(), output.height());
    // The bars' room is on the side of the click: a bar at the top leaves
    // the room under it, one at the bottom the room over it.
    const int x = pointer.x() < output.width() / 2 ? output.width() - width : 0;
    const int y = pointer.y() < output.height() / 2 ? output.height() - height : 0;
    return QRect(x, y, width, height);
}

// Turns an evdev key code into a Qt key and its text by a fixed US layout. key() uses it only
// while there is no xkb state, so a compositor keymap takes precedence once it is read. Codes that
// are not listed give an empty ForwardedKey.
ForwardedKey forwardedKey(std::uint32_t code, bool shift) {
    static constexpr std::string_view kLetters[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr std::uint32_t kRowStarts[] = {KEY_Q, KEY_A, KEY_Z};
    for (std::size_t row = 0; row < 3; ++row) {
        // A letter row is a run of consecutive codes, so the offset from its start picks the
        // letter: KEY_E is two after KEY_Q and gives 'e', hence Qt::Key_A + 4. Shift changes only
        // the text.
        if (code >= kRowStarts[row] && code < kRowStarts[row] + kLetters[row].size()) {
            const char lower = kLetters[row][code - kRowStarts[row]];
            const char typed = shift ? static_cast<char>(lower - 'a' + 'A') : lower;
            return {Qt::Key_A + (lower - 'a'), QString(QLatin1Char(typed))};
        }
    }
    if (code >= KEY_1 && code <= KEY_0) {
        static constexpr char kShifted[] = "!@#$%^&*()";
        // The codes run from 1 to 9 and then 0: KEY_3 gives digit 3 at index 2, while KEY_0 gives
        // digit 0 at index 9.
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

// Maps an xkb keysym to a Qt key, or to 0 when it is not in the table, in which case key() sends
// no event. Both cases of a letter share one Qt key: XKB_KEY_c and XKB_KEY_C give Qt::Key_A + 2.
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
    // xkb layouts usually give this symbol for Shift+Tab, so it is mapped to the same key that
    // forwardedKey() returns for it.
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

// libwayland's listeners, which call back with the surface as `data`.
struct LayerPanelListeners {
    static LayerPanelSurface& self(void* data) { return *static_cast<LayerPanelSurface*>(data); }

    // Binds the globals the panel needs as the registry announces them. Only the first of a kind
    // is kept, except for outputs, which are all tracked for their scale. Versions matter in two
    // places: buffer scales come with wl_compositor 3, and the scale event with wl_output 2.
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        LayerPanelSurface& s = self(data);
        const std::string_view kind(interface);
        if (kind == wl_compositor_interface.name && !s._compositor) {
            s._compositor = static_cast<wl_compositor*>(wl_registry_bind(
                registry, name, &wl_compositor_interface, std::min<std::uint32_t>(version, 3)));
        } else if (kind == wl_subcompositor_interface.name && !s._subcompositor) {
            s._subcompositor = static_cast<wl_subcompositor*>(
                wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
        } else if (kind == wl_shm_interface.name && !s._shm) {
            s._shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (kind == wl_seat_interface.name && !s._seat) {
            s._seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface,
                                                             std::min(version, kSeatVersion)));
            // Static because libwayland keeps the pointer to the listener, not a copy of it.
            static const wl_seat_listener seatListener{seatCapabilities,
                                                       [](void*, wl_seat*, const char*) {}};
            wl_seat_add_listener(s._seat, &seatListener, data);
        } else if (kind == wl_output_interface.name) {
            auto* output = static_cast<wl_output*>(wl_registry_bind(
                registry, name, &wl_output_interface, std::min<std::uint32_t>(version, 2)));
            static const wl_output_listener outputListener{
                [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*, std::int32_t) {},
                [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
                [](void*, wl_output*) {},
                outputScale,
                [](void*, wl_output*, const char*) {},
                [](void*, wl_output*, const char*) {},
            };
            wl_output_add_listener(output, &outputListener, data);
            s._outputs.push_back({output, name, 1});
        } else if (kind == layershell::kShellName && !s._shell) {
            s._shell = static_cast<wl_proxy*>(
                wl_registry_bind(registry, name, &layershell::shellInterface, 1));
        }
    }
    static void globalRemove(void* data, wl_registry*, std::uint32_t name) {
        auto& outputs = self(data)._outputs;
        for (auto it = outputs.begin(); it != outputs.end(); ++it) {
            if (it->name == name) {
                wl_output_destroy(it->output);
                outputs.erase(it);
                return;
            }
        }
    }
    static void outputScale(void* data, wl_output* output, std::int32_t factor) {
        for (auto& known : self(data)._outputs) {
            if (known.output == output) {
                known.scale = std::clamp(factor, 1, 4);
            }
        }
    }
    static void surfaceEnter(void* data, wl_surface* surface, wl_output* output) {
        LayerPanelSurface& s = self(data);
        if (surface != s._catcherSurface) {
            return;
        }
        for (const auto& known : s._outputs) {
            if (known.output == output) {
                s.takeScale(known.scale);
            }
        }
    }
    // Called again whenever a kind of device comes or goes, so an object is made only when absent
    // and destroyed once its capability is dropped. `_pointerSurface` is cleared with the pointer,
    // as no leave event can reach a destroyed object.
    static void seatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
        LayerPanelSurface& s = self(data);
        if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !s._pointer) {
            s._pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(s._pointer, &pointer, data);
        }
        if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !s._keyboard) {
            s._keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(s._keyboard, &keyboard, data);
        }
        // A device gone leaves its object inert: a new one comes with the
        // next device.
        if (!(capabilities & WL_SEAT_CAPABILITY_POINTER) && s._pointer) {
            wl_pointer_destroy(s._pointer);
            s._pointer = nullptr;
            s._pointerSurface = nullptr;
        }
        if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && s._keyboard) {
            wl_keyboard_destroy(s._keyboard);
            s._keyboard = nullptr;
        }
    }
    static void layerConfigure(void* data, wl_proxy*, std::uint32_t serial, std::uint32_t width,
                               std::uint32_t height) {
        self(data).configured(serial, width, height);
    }
    static void layerClosed(void* data, wl_proxy*) { self(data).close(); }
    // The compositor has finished reading a buffer, so it can be drawn into again. If render()
    // gave up for want of a free one it left `_renderWanted` set, and the redraw is queued from
    // here; otherwise the latest change could stay unseen. Buffers of the clear surface and the
    // tooltip share this listener and match nothing.
    static void bufferRelease(void* data, wl_buffer* buffer) {
        LayerPanelSurface& s = self(data);
        for (auto& shm : s._panelBuffers) {
            if (shm.buffer == buffer) {
                shm.busy = false;
                if (s._renderWanted) {
                    s.scheduleRender();
                }
            }
        }
    }

    static void pointerEnter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface,
                             wl_fixed_t x, wl_fixed_t y) {
        self(data).pointerMoved(surface, QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y)));
    }
    static void pointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
        self(data).pointerLeft();
    }
    // A motion event names no surface: it belongs to the one last entered.
    static void pointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        LayerPanelSurface& s = self(data);
        s.pointerMoved(s._pointerSurface, QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y)));
    }
    static void pointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t,
                              std::uint32_t button, std::uint32_t state) {
        self(data).pointerButton(button, state);
    }
    static void pointerAxis(void* data, wl_pointer*, std::uint32_t, std::uint32_t axis,
                            wl_fixed_t value) {
        self(data).pointerAxis(axis, wl_fixed_to_double(value));
    }
    static void pointerFrame(void*, wl_pointer*) {}
    static void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
    static void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
    static void pointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
    static void pointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

    // The descriptor is the client's to close, so that happens even when the format is not one to
    // read.
    static void keyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                               std::uint32_t size) {
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
            self(data).takeKeymap(fd, size);
        }
        ::close(fd);
    }
    static void keyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface,
                              wl_array*) {
        LayerPanelSurface& s = self(data);
        if (surface == s._catcherSurface) {
            s.keyboardEntered();
        }
    }
    static void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void keyboardKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t,
                            std::uint32_t key, std::uint32_t state) {
        self(data).key(key, state);
    }
    // With a keymap, xkb works the modifiers out by name. Without one the usual bit order is
    // assumed: a depressed mask of 0x5 gives Shift and Control. Locked modifiers are left out of
    // this fallback, so Caps Lock has no effect there.
    static void keyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                                  std::uint32_t latched, std::uint32_t locked,
                                  std::uint32_t group) {
        if (self(data)._xkbState) {
            self(data).takeModifiers(depressed, latched, locked, group);
            return;
        }
        const std::uint32_t mods = depressed | latched;
        Qt::KeyboardModifiers modifiers;
        modifiers.setFlag(Qt::ShiftModifier, (mods & kShiftMask) != 0);
        modifiers.setFlag(Qt::ControlModifier, (mods & kControlMask) != 0);
        modifiers.setFlag(Qt::AltModifier, (mods & kAltMask) != 0);
        modifiers.setFlag(Qt::MetaModifier, (mods & kSuperMask) != 0);
        self(data)._modifiers = modifiers;
    }
    static void keyboardRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

    static constexpr wl_pointer_listener pointer{
        pointerEnter, pointerLeave,      pointerMotion,   pointerButton,       pointerAxis,
        pointerFrame, pointerAxisSource, pointerAxisStop, pointerAxisDiscrete, pointerAxisValue120,
    };
    static constexpr wl_keyboard_listener keyboard{
        keyboardKeymap, keyboardEnter,     keyboardLeave,
        keyboardKey,    keyboardModifiers, keyboardRepeatInfo,
    };
};

// QQuickRenderControl draws only the QQuickWindow constructed on it, so it exists before a window
// can be set.
LayerPanelSurface::LayerPanelSurface()
    : _renderControl(std::make_unique<QQuickRenderControl>()) {}

// Gives null when there is no connection or a needed global is missing. The half-built surface is
// then destroyed, so the destructor has to cope with members that were never set.
std::unique_ptr<LayerPanelSurface> LayerPanelSurface::connectToCompositor() {
    std::unique_ptr<LayerPanelSurface> surface(new LayerPanelSurface);
    if (!surface->bindGlobals()) {
        return nullptr;
    }
    return surface;
}

bool LayerPanelSurface::bindGlobals() {
    _display = wl_display_connect(nullptr);
    if (!_display) {
        return false;
    }
    _registry = wl_display_get_registry(_display);
    static const wl_registry_listener registryListener{LayerPanelListeners::global,
                                                       LayerPanelListeners::globalRemove};
    wl_registry_add_listener(_registry, &registryListener, this);
    // The first roundtrip brings the globals, which the handler binds; the second brings the first
    // events of the objects just bound, such as the seat's capabilities and the outputs' scales.
    if (wl_display_roundtrip(_display) < 0 || wl_display_roundtrip(_display) < 0) {
        return false;
    }
    if (!_compositor || !_subcompositor || !_shm || !_shell) {
        Logger::shell().info("The compositor offers no layer shell; the panel is a window");
        return false;
    }
    _notifier = new QSocketNotifier(wl_display_get_fd(_display), QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &LayerPanelSurface::readEvents);
    connect(_renderControl.get(), &QQuickRenderControl::renderRequested, this,
            &LayerPanelSurface::scheduleRender);
    connect(_renderControl.get(), &QQuickRenderControl::sceneChanged, this,
            &LayerPanelSurface::scheduleRender);
    return true;
}

// The presenters go first because their callbacks hold `this`. close() still sends requests, so it
// precedes the release of the Wayland objects, and the connection is cut last, after the proxies
// made on it.
LayerPanelSurface::~LayerPanelSurface() {
    ContextMenu::setPresenter({});
    FloatingTooltipPanel::setPresenter({});
    close();
    // Textures and framebuffers can only be deleted while their context is current, so this comes
    // before the context is reset.
    if (_graphicsReady && _context && _context->makeCurrent(_offscreen.get())) {
        freeTarget();
    }
    // The scene's window lets go of its graphics before the context goes.
    _renderControl.reset();
    _context.reset();
    _offscreen.reset();
    _menu.reset();
    if (_xkbState) {
        xkb_state_unref(_xkbState);
    }
    if (_keymap) {
        xkb_keymap_unref(_keymap);
    }
    if (_xkb) {
        xkb_context_unref(_xkb);
    }
    // Deleted before the display is disconnected, as it watches that connection's descriptor.
    delete _notifier;
    if (_pointer) {
        wl_pointer_destroy(_pointer);
    }
    if (_keyboard) {
        wl_keyboard_destroy(_keyboard);
    }
    if (_seat) {
        wl_seat_destroy(_seat);
    }
    for (const Output& output : _outputs) {
        wl_output_destroy(output.output);
    }
    // Bound at version 1, the shell has no destroy request, which came with version 3, so only the
    // local proxy is freed.
    if (_shell) {
        wl_proxy_destroy(_shell);
    }
    if (_shm) {
        wl_shm_destroy(_shm);
    }
    if (_subcompositor) {
        wl_subcompositor_destroy(_subcompositor);
    }
    if (_compositor) {
        wl_compositor_destroy(_compositor);
    }
    if (_registry) {
        wl_registry_destroy(_registry);
    }
    if (_display) {
        wl_display_disconnect(_display);
    }
}

// Ties the scene to this surface: its size changes lead to a redraw, and the tooltips and context
// menus raised in it are routed here. The menu callback returns false for a menu of another window
// or while the panel is closed.
void LayerPanelSurface::setWindow(QQuickWindow* window) {
    _window = window;
    // A window that is never shown hears of no resize of its own: its scene
    // is told, and drawn again at the new size.
    const auto resized = [this] {
        if (!_window) {
            return;
        }
        // The window already has its new size, so old and new are the same; the event only makes
        // the scene take it up. When width and height both change there are two events, but
        // scheduleRender() merges the redraws.
        QResizeEvent event(_window->size(), _window->size());
        QCoreApplication::sendEvent(_window, &event);
        scheduleRender();
    };
    FloatingTooltipPanel::setPresenter(
        {window, [this](const QString& text, const QRectF& anchor) { showTooltip(text, anchor); },
         [this] { hideTooltip(); }});
    connect(window, &QWindow::widthChanged, this, resized);
    connect(window, &QWindow::heightChanged, this, resized);
    ContextMenu::setPresenter([this](QMenu& menu, QWindow* owner) {
        return owner == _window && isOpen() && presentMenu(menu);
    });
}

// Sets up OpenGL at the first open() and keeps it across later closes. The order matters: the
// offscreen surface copies the format of the created context, and the graphics device is set
// before initialize(), which would otherwise choose one itself. After a failure `_graphicsReady`
// stays false, so the next open() tries again.
bool LayerPanelSurface::ensureGraphics() {
    if (_graphicsReady) {
        return true;
    }
    if (!_window) {
        return false;
    }
    _context = std::make_unique<QOpenGLContext>();
    _context->setFormat(_window->requestedFormat());
    if (!_context->create()) {
        Logger::shell().error("No OpenGL context for the panel's layer surface");
        return false;
    }
    _offscreen = std::make_unique<QOffscreenSurface>();
    _offscreen->setFormat(_context->format());
    _offscreen->create();
    _window->setGraphicsDevice(QQuickGraphicsDevice::fromOpenGLContext(_context.get()));
    if (!_renderControl->initialize()) {
        Logger::shell().error("The panel's scene cannot render off screen");
        return false;
    }
    _graphicsReady = true;
    return true;
}

// Runs when the socket has data, and the listeners are called from within the dispatch. A failed
// connection does not recover, so the notifier is switched off: that stops repeated wake-ups on
// the dead socket and makes later open() calls return false.
void LayerPanelSurface::readEvents() {
    if (wl_display_dispatch(_display) < 0) {
        Logger::shell().error("The panel's connection to the compositor failed (error %d)",
                              wl_display_get_error(_display));
        _notifier->setEnabled(false);
        close();
    }
}

void LayerPanelSurface::flush() {
    wl_display_flush(_display);
}

// Creates the surfaces with the panel's corner at `at`, in the output's coordinates, and returns
// true before anything is visible. The first commit carries no buffer, as the layer shell
// requires; the compositor answers with a configure event, and configured() then attaches the
// clear buffer and draws. A panel already open is closed first.
bool LayerPanelSurface::open(QPoint at) {
    if (!_window || !_notifier || !_notifier->isEnabled() || !ensureGraphics()) {
        return false;
    }
    close();
    _at = at;
    _configured = false;
    _shownOnce = false;
    _drawnSize = QSize();
    _buttons = {};
    _pointerSurface = nullptr;
    // Drawn first at the density of the scene's screen; the output the
    // surface enters corrects it.
    _scale = std::max(1, static_cast<int>(std::lround(_window->effectiveDevicePixelRatio())));
    // Qt works out global positions from the window's own, so the window has to follow the surface
    // although it is never shown.
    _window->setPosition(at);

    _catcherSurface = wl_compositor_create_surface(_compositor);
    static const wl_surface_listener surfaceListener{LayerPanelListeners::surfaceEnter,
                                                     [](void*, wl_surface*, wl_output*) {}};
    wl_surface_add_listener(_catcherSurface, &surfaceListener, this);
    _layerSurface = layershell::getLayerSurface(_shell, _catcherSurface, nullptr, layershell::Top,
                                                "berthline-panel");
    static const layershell::SurfaceListener listener{LayerPanelListeners::layerConfigure,
                                                      LayerPanelListeners::layerClosed};
    wl_proxy_add_listener(
        _layerSurface,
        reinterpret_cast<void (**)(void)>(const_cast<layershell::SurfaceListener*>(&listener)),
        this);
    // The whole output, over the bar too: a click anywhere but on the panel
    // lands on it. The keyboard comes with it.
    layershell::setAnchor(_layerSurface, layershell::AnchorTop | layershell::AnchorBottom |
                                             layershell::AnchorLeft | layershell::AnchorRight);
    // With all four edges anchored, 0 by 0 leaves the size to the compositor, which sends it in
    // the configure event. The zone of -1 makes it disregard the room that bars have reserved.
    layershell::setSize(_layerSurface, 0, 0);
    layershell::setExclusiveZone(_layerSurface, -1);
    layershell::setKeyboardInteractivity(_layerSurface, 1);

    _panelSurface = wl_compositor_create_surface(_compositor);
    _subsurface = wl_subcompositor_get_subsurface(_subcompositor, _panelSurface, _catcherSurface);
    wl_subsurface_set_position(_subsurface, at.x(), at.y());
    // The panel's frames go to the screen as they come, not with the clear
    // surface's.
    wl_subsurface_set_desync(_subsurface);
    wl_surface_commit(_catcherSurface);
    flush();
    Logger::shell().debug("Panel shown on the layer shell at (%d, %d)", at.x(), at.y());
    return true;
}

// Needs no redraw, since only the sub-surface's position changes. Before the first configure the
// position is merely recorded with the compositor, and the commit in configured() applies it.
void LayerPanelSurface::move(QPoint at) {
    if (!isOpen() || at == _at) {
        return;
    }
    _at = at;
    _window->setPosition(at);
    wl_subsurface_set_position(_subsurface, at.x(), at.y());
    Logger::shell().debug("Panel moved on the layer shell to (%d, %d), %dx%d", at.x(), at.y(),
                          _window->width(), _window->height());
    // A sub-surface moves with its parent's next state.
    if (_configured) {
        wl_surface_commit(_catcherSurface);
        flush();
    }
}

// Ends the showing; with nothing open it does no harm, which the destructor, open() and the error
// paths rely on. The sub-surface and layer surface objects go before the wl_surface they give a
// role to, and the tooltip goes first because it hangs on the clear surface. The OpenGL context is
// kept for the next open().
void LayerPanelSurface::close() {
    const bool wasOpen = _layerSurface != nullptr;
    hideTooltip();
    if (_menu) {
        _menu->close();
    }
    if (_subsurface) {
        wl_subsurface_destroy(_subsurface);
        _subsurface = nullptr;
    }
    if (_panelSurface) {
        wl_surface_destroy(_panelSurface);
        _panelSurface = nullptr;
    }
    if (_layerSurface) {
        layershell::destroySurface(_layerSurface);
        _layerSurface = nullptr;
    }
    if (_catcherSurface) {
        wl_surface_destroy(_catcherSurface);
        _catcherSurface = nullptr;
    }
    freeShm(_catcher);
    for (auto& shm : _panelBuffers) {
        freeShm(shm);
    }
    _panelBuffers.clear();
    _renderWanted = false;
    _configured = false;
    _pointerSurface = nullptr;
    // The window was never shown, so Qt does not report its hiding: without these events a hovered
    // control could stay lit into the next showing. `wasOpen` keeps repeated calls from sending
    // them again.
    if (wasOpen) {
        if (_window) {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(_window, &leave);
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QCoreApplication::sendEvent(_window, &out);
        }
        flush();
        Logger::shell().debug("Panel's layer surface closed");
    }
}

// Takes the compositor's size for the clear surface, at the first showing and at later changes.
// The acknowledgement has to precede the commit that answers it. An empty size, or a failure to
// make the buffer, closes the panel.
void LayerPanelSurface::configured(std::uint32_t serial, std::uint32_t width,
                                   std::uint32_t height) {
    if (!_layerSurface) {
        return;
    }
    layershell::ackConfigure(_layerSurface, serial);
    // The cap keeps the byte count within the signed 32-bit size of a shared-memory pool: 16384 x
    // 4 x 16384 is 1,073,741,824, below the limit of 2,147,483,647.
    const QSize area(static_cast<int>(std::min<std::uint32_t>(width, 16384)),
                     static_cast<int>(std::min<std::uint32_t>(height, 16384)));
    if (area.isEmpty()) {
        close();
        return;
    }
    // Clear: its pages are never written, so they cost nothing here. At
    // scale 1 whatever the output's, since nothing on it is drawn.
    if (_catcher.size != area) {
        freeShm(_catcher);
        if (!makeShm(_catcher, area, "berthline-panel-cover")) {
            close();
            return;
        }
    }
    wl_surface_attach(_catcherSurface, _catcher.buffer, 0, 0);
    wl_surface_damage(_catcherSurface, 0, 0, area.width(), area.height());
    wl_surface_commit(_catcherSurface);
    _configured = true;
    render();
}

// Adopts the scale of the output that the clear surface entered. If no screen has that density the
// window keeps its screen, and ensureTarget() still draws at `_scale`. Densities are rounded for
// the match, so a screen at 1.5 counts as 2.
void LayerPanelSurface::takeScale(int scale) {
    if (scale == _scale || !_window) {
        return;
    }
    // The scene draws at its screen's density: the screen of that scale.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (std::lround(screen->devicePixelRatio()) == scale) {
            if (_window->screen() != screen) {
                _window->setScreen(screen);
            }
            break;
        }
    }
    _scale = scale;
    Logger::shell().debug("The panel's layer surface is on an output at scale %d", scale);
    scheduleRender();
}

// Merges the requests of one turn of the event loop into a single frame. The flag is cleared
// before render(), so that a change raised while drawing queues another frame instead of being
// lost.
void LayerPanelSurface::scheduleRender() {
    if (_renderQueued) {
        return;
    }
    _renderQueued = true;
    QTimer::singleShot(0, this, [this] {
        _renderQueued = false;
        render();
    });
}

// Allocates an anonymous shared file at 4 bytes a pixel, maps it and wraps it in a wl_buffer:
// 400x300 has a stride of 1600 and takes 480,000 bytes. A new file reads as zeros, which is fully
// transparent. `shm` is filled in only after the last check, so a false result leaves it as it
// was.
bool LayerPanelSurface::makeShm(Shm& shm, QSize pixels, const char* name) {
    const int stride = pixels.width() * 4;
    const std::size_t bytes =
        static_cast<std::size_t>(stride) * static_cast<std::size_t>(pixels.height());
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        ::close(fd);
        return false;
    }
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(_shm, fd, static_cast<std::int32_t>(bytes));
    shm.buffer = wl_shm_pool_create_buffer(pool, 0, pixels.width(), pixels.height(), stride,
                                           WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive in the compositor and the mapping keeps it here, so
    // neither the pool object nor the descriptor is needed any longer.
    wl_shm_pool_destroy(pool);
    ::close(fd);
    static const wl_buffer_listener bufferListener{LayerPanelListeners::bufferRelease};
    wl_buffer_add_listener(shm.buffer, &bufferListener, this);
    shm.pixels = mapped;
    shm.bytes = bytes;
    shm.size = pixels;
    return true;
}

// Takes an empty Shm as well, and resets the struct so that a second call finds nothing to free.
void LayerPanelSurface::freeShm(Shm& shm) {
    if (shm.buffer) {
        wl_buffer_destroy(shm.buffer);
    }
    if (shm.pixels) {
        ::munmap(shm.pixels, shm.bytes);
    }
    shm = Shm{};
}

// Prepares the texture the scene is drawn into and a framebuffer to read it back through; the
// context must be current. Scale is compared along with pixels because 400x200 can be a 200x100
// panel at scale 2 or a 400x200 one at scale 1, which need different densities.
bool LayerPanelSurface::ensureTarget(QSize pixels) {
    if (pixels == _targetPixels && _texture != 0 && _targetScale == _scale) {
        return true;
    }
    QOpenGLFunctions* gl = _context->functions();
    freeTarget();
    gl->glGenTextures(1, &_texture);
    gl->glBindTexture(GL_TEXTURE_2D, _texture);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixels.width(), pixels.height(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glGenFramebuffers(1, &_framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture, 0);
    const bool complete = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // freeTarget() also clears `_targetPixels`, so a failed attempt is not taken for a ready
    // target next time.
    if (!complete) {
        freeTarget();
        return false;
    }
    _targetPixels = pixels;
    _targetScale = _scale;
    QQuickRenderTarget target = QQuickRenderTarget::fromOpenGLTexture(_texture, pixels);
    // The scene is laid out in the surface's units and drawn at its density,
    // whatever the density of the screen Qt gave the window.
    target.setDevicePixelRatio(_scale);
    _window->setRenderTarget(target);
    return true;
}

void LayerPanelSurface::freeTarget() {
    if (!_context) {
        return;
    }
    QOpenGLFunctions* gl = _context->functions();
    if (_framebuffer) {
        gl->glDeleteFramebuffers(1, &_framebuffer);
        _framebuffer = 0;
    }
    if (_texture) {
        gl->glDeleteTextures(1, &_texture);
        _texture = 0;
    }
    _targetPixels = QSize();
}

// Draws one frame: choose a buffer, render the scene into the texture, read it back, convert it
// and commit. It returns without drawing while the panel is closed, before the first configure and
// when the window has no size, so callers need not check.
void LayerPanelSurface::render() {
    if (!isOpen() || !_configured || !_window || !_graphicsReady) {
        return;
    }
    const QSize logical = _window->size();
    if (logical.isEmpty()) {
        return;
    }
    const QSize pixels = logical * _scale;
    // Buffers of another size are let go of once the compositor is done.
    for (auto it = _panelBuffers.begin(); it != _panelBuffers.end();) {
        if (it->size != pixels && !it->busy) {
            freeShm(*it);
            it = _panelBuffers.erase(it);
        } else {
            ++it;
        }
    }
    Shm* target = nullptr;
    for (auto& shm : _panelBuffers) {
        if (!shm.busy && shm.size == pixels) {
            target = &shm;
        }
    }
    // Busy buffers of an older size count towards the limit too. The frame is put off and
    // bufferRelease() queues it again; writing into a busy buffer could show a half-drawn picture.
    if (!target && _panelBuffers.size() >= kMostBuffers) {
        _renderWanted = true;
        return;
    }
    _renderWanted = false;
    if (!_context->makeCurrent(_offscreen.get()) || !ensureTarget(pixels)) {
        Logger::shell().error("The panel cannot be drawn for its layer surface");
        close();
        return;
    }
    // QQuickRenderControl prescribes this order: items settle their layout, the frame opens, the
    // scene is copied to the render side, drawn, and submitted by endFrame(). Only after that does
    // the texture hold the finished picture.
    _renderControl->polishItems();
    _renderControl->beginFrame();
    _renderControl->sync();
    _renderControl->render();
    _renderControl->endFrame();

    _context->makeCurrent(_offscreen.get());
    QOpenGLFunctions* gl = _context->functions();
    // Read into ordinary memory first, because rows and channels still have to be reordered on the
    // way to the shared buffer.
    _readback.resize(static_cast<std::size_t>(pixels.width()) *
                     static_cast<std::size_t>(pixels.height()) * 4);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glReadPixels(0, 0, pixels.width(), pixels.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                     _readback.data());
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);

    if (!target) {
        Shm made;
        if (!makeShm(made, pixels, "berthline-panel")) {
            close();
            return;
        }
        // The pointer is taken after the insertion, which may move the elements.
        _panelBuffers.push_back(made);
        target = &_panelBuffers.back();
    }
    // OpenGL's rows run bottom up, in RGBA; the surface's top down, in
    // ARGB8888 of the machine's order. Both premultiplied.
    const auto width = static_cast<std::size_t>(pixels.width());
    const auto height = static_cast<std::size_t>(pixels.height());
    auto* out = static_cast<std::uint32_t*>(target->pixels);
    for (std::size_t y = 0; y < height; ++y) {
        // At a height of 300, row 0 is read from row 299. A pixel with the bytes 10, 20, 30, FF in
        // hexadecimal becomes 0xFF102030; it is built as a 32-bit number, so its byte order in
        // memory follows the machine.
        const unsigned char* from = _readback.data() + (height - 1 - y) * width * 4;
        std::uint32_t* to = out + y * width;
        for (std::size_t x = 0; x < width; ++x, from += 4) {
            to[x] = (std::uint32_t{from[3]} << 24) | (std::uint32_t{from[0]} << 16) |
                    (std::uint32_t{from[1]} << 8) | std::uint32_t{from[2]};
        }
    }
    // Surfaces know this request from version 3 on, and sending it to an older one would be a
    // protocol error that ends the connection.
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(_panelSurface)) >= 3) {
        wl_surface_set_buffer_scale(_panelSurface, _scale);
    }
    wl_surface_attach(_panelSurface, target->buffer, 0, 0);
    // Damage is counted in surface units, not in pixels, hence the logical size.
    wl_surface_damage(_panelSurface, 0, 0, logical.width(), logical.height());
    wl_surface_commit(_panelSurface);
    // From the commit until bufferRelease() the compositor may read this memory.
    target->busy = true;
    if (!_shownOnce) {
        _shownOnce = true;
        // The clear surface's commit maps the panel with it.
        wl_surface_commit(_catcherSurface);
    }
    if (logical != _drawnSize || _scale != _drawnScale) {
        _drawnSize = logical;
        _drawnScale = _scale;
        Logger::shell().debug("Panel drawn on the layer shell at (%d, %d), %dx%d at scale %d",
                              _at.x(), _at.y(), logical.width(), logical.height(), _scale);
    }
    flush();
    // Emitted once the frame has been sent, which does not yet mean that it is on the screen.
    emit frameShown();
}

// Serves both enter and motion events. `at` is relative to the surface under the pointer, so on
// the panel it is the local position, and adding `_at` gives the global one: (5, 6) on a panel at
// (100, 40) becomes (105, 46). Moves over the clear surface are recorded but not sent on.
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
    // After close() both pointers are null and would compare equal, hence the second test.
    const bool wasOnPanel = _pointerSurface == _panelSurface && _panelSurface != nullptr;
    _pointerSurface = nullptr;
    if (wasOnPanel && _window) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(_window, &leave);
    }
}

// A press on the clear surface is a click outside the panel and is reported by signal, while its
// release is dropped. On the panel the left, right and middle buttons become Qt mouse events.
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
    // Updated before the event is built, since Qt expects a pressed button among the buttons of
    // its press, and no longer among those of its release.
    _buttons.setFlag(which, pressed);
    QMouseEvent event(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, _pointerAt,
                      _pointerAt, _pointerAt + QPointF(_at), which, _buttons, _modifiers);
    QCoreApplication::sendEvent(_window, &event);
}

// Wayland counts scrolling down as positive and Qt as negative, hence the sign: a value of 10
// gives an angle of -120, one notch down.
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

// The clear surface holds the keyboard on the panel's behalf, so its enter event becomes the
// window's focus. The matching FocusOut is sent by close().
void LayerPanelSurface::keyboardEntered() {
    if (!_window) {
        return;
    }
    QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(_window, &in);
}

// Replaces the keymap with the one the compositor sent. A size of 0 or above 16 MiB is refused. If
// the text cannot be mapped or compiled, an earlier keymap and its state stay in use; with none,
// key() goes by the codes.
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

// Needs `_xkbState`, which the caller checks. What the mask bits mean depends on the keymap, so
// the modifiers are asked for by name. `group` is the active layout, and passing it on makes the
// next keys follow a layout switch.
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

// Sends one key to the window, translated by the keymap if there is one and by forwardedKey()
// otherwise. KEY_ESC, code 1, is looked up in xkb as 9. A key without a Qt counterpart in the
// tables is dropped.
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
    // With Control held xkb gives a control character, such as 0x03 for C, so the text is left
    // empty and the key goes by its code and modifiers.
    QKeyEvent event(pressed ? QEvent::KeyPress : QEvent::KeyRelease, key.key, _modifiers,
                    _modifiers.testFlag(Qt::ControlModifier) ? QString() : key.text);
    QCoreApplication::sendEvent(_window, &event);
}

// Paints the text into a buffer of its own and shows it as a further sub-surface of the clear
// surface. `anchor` is used in that surface's coordinates, without adding `_at`. The earlier
// tooltip is removed first, which leaves `_tip` free for the new one; an empty text does only
// that.
void LayerPanelSurface::showTooltip(const QString& text, const QRectF& anchor) {
    hideTooltip();
    if (!isOpen() || !_configured || text.isEmpty()) {
        return;
    }
    const QFont font = QGuiApplication::font();
    const QFontMetricsF metrics(font);
    constexpr int kPaddingX = 10;
    constexpr int kWidest = 400;
    // Room for the text as shaped at any density, rounded up.
    const int textWidth = static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + 2;
    // A text measured at 299.2 gives 302 and a bubble 322 wide. One at 389.5 gives 392, which
    // passes 400 with its padding, so the bubble stops at 400 and the text is shortened to 380.
    const QSize size(std::min(textWidth + 2 * kPaddingX, kWidest),
                     static_cast<int>(std::ceil(metrics.height())) + 8);
    // Centred under its control, a gap below it, inside the output.
    const QSize area = _catcher.size;
    int left = static_cast<int>(std::lround(anchor.center().x())) - size.width() / 2;
    // On a 1920 wide output a bubble of 322 starts at 1594 at the furthest. The inner max keeps
    // the upper bound from falling below the lower one on a very narrow output, where std::clamp
    // would be undefined.
    left = std::clamp(left, 4, std::max(4, area.width() - 4 - size.width()));
    const int top = static_cast<int>(std::lround(anchor.bottom())) + 4;
    if (!makeShm(_tip, size * _scale, "berthline-tooltip")) {
        return;
    }
    // The image paints straight into the shared memory without owning it, so `_tip` has to stay
    // mapped meanwhile. Its pixel format has the layout of ARGB8888.
    QImage image(static_cast<uchar*>(_tip.pixels), _tip.size.width(), _tip.size.height(),
                 _tip.size.width() * 4, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(_scale);
    image.fill(Qt::transparent);
    const QPalette& palette = Appearance::shared().palette();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    // Half a unit in, so that the outline, one unit wide, lies inside the image and is not cut at
    // its edges.
    bubble.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    QColor line = palette.color(QPalette::WindowText);
    line.setAlphaF(0.25f);
    painter.fillPath(bubble, palette.color(QPalette::Window));
    painter.setPen(QPen(line, 1));
    painter.drawPath(bubble);
    painter.setPen(palette.color(QPalette::WindowText));
    painter.setFont(font);
    const QString shown = textWidth + 2 * kPaddingX > kWidest
                              ? metrics.elidedText(text, Qt::ElideRight, kWidest - 2 * kPaddingX)
                              : text;
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, shown);
    // Ended before the commit below, after which the compositor may read the pixels.
    painter.end();
    _tipSurface = wl_compositor_create_surface(_compositor);
    // Every click and hover goes to what lies below.
    wl_region* none = wl_compositor_create_region(_compositor);
    wl_surface_set_input_region(_tipSurface, none);
    wl_region_destroy(none);
    _tipSubsurface = wl_subcompositor_get_subsurface(_subcompositor, _tipSurface, _catcherSurface);
    wl_subsurface_set_position(_tipSubsurface, left, top);
    wl_subsurface_set_desync(_tipSubsurface);
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(_tipSurface)) >= 3) {
        wl_surface_set_buffer_scale(_tipSurface, _scale);
    }
    wl_surface_attach(_tipSurface, _tip.buffer, 0, 0);
    wl_surface_damage(_tipSurface, 0, 0, size.width(), size.height());
    wl_surface_commit(_tipSurface);
    // Placed, and stacked above the panel, with the parent's next state.
    wl_surface_commit(_catcherSurface);
    flush();
    Logger::shell().debug("Tooltip shown on the layer shell at (%d, %d), %dx%d", left, top,
                          size.width(), size.height());
}

// Can be called with no tooltip up. `_tipSurface` exists only after showTooltip() has found the
// panel configured, so the parent's commit here cannot come before the first configure.
void LayerPanelSurface::hideTooltip() {
    if (_tipSubsurface) {
        wl_subsurface_destroy(_tipSubsurface);
        _tipSubsurface = nullptr;
    }
    if (_tipSurface) {
        wl_surface_destroy(_tipSurface);
        _tipSurface = nullptr;
        if (_catcherSurface) {
            wl_surface_commit(_catcherSurface);
        }
        flush();
    }
    // The compositor may still read the old picture: its memory goes with
    // the buffer, which is no longer attached to anything.
    freeShm(_tip);
}

// Shows the menu through a LayerMenu that is made on first use and kept. If it cannot be made the
// result is false, and the next menu tries again.
bool LayerPanelSurface::presentMenu(QMenu& menu) {
    if (!_menu) {
        _menu = LayerMenu::connectToCompositor();
    }
    if (!_menu) {
        return false;
    }
    // At the pointer on the panel; from the keyboard, at the panel's corner.
    const QPoint at = _pointerSurface == _panelSurface ? (_pointerAt + QPointF(_at)).toPoint()
                                                       : _at + QPoint(16, 16);
    return _menu->popup(&menu, at);
}

} // namespace berthline
