#include "desktop/LayerMenu.h"

#include "base/Logger.h"
#include "desktop/DbusMenuExporter.h"
#include "desktop/LayerShellProtocol.h"
#include "desktop/MenuPalette.h"

#include <QAction>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSocketNotifier>
#include <QTimer>

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace berthline {

namespace {

constexpr int kPadding = 4; // around the items, inside the frame
constexpr int kRadius = 6;  // of the frame's corners
constexpr int kSeparatorHeight = 9;
constexpr int kMinimumWidth = 140;
constexpr int kTextEndPadding = 20;
constexpr std::uint32_t kSeatVersion = 5;

} // namespace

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
            item.checkable = action->isCheckable();
            item.checked = action->isChecked();
            item.enabled = action->isEnabled();
        }
        items.push_back(std::move(item));
    }
    return items;
}

QRect placeLayerMenu(QPoint at, QSize size, QSize area) {
    int x = at.x();
    int y = at.y();
    if (x + size.width() > area.width()) {
        x = at.x() - size.width();
    }
    if (y + size.height() > area.height()) {
        y = at.y() - size.height();
    }
    x = std::clamp(x, 0, std::max(0, area.width() - size.width()));
    y = std::clamp(y, 0, std::max(0, area.height() - size.height()));
    return QRect(QPoint(x, y), size);
}

// The listeners of the seat's pointer and keyboard: libwayland calls them
// with the menu as `data`.
struct LayerMenuListeners {
    static LayerMenu& menu(void* data) { return *static_cast<LayerMenu*>(data); }

    static void pointerEnter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface,
                             wl_fixed_t x, wl_fixed_t y) {
        if (surface == menu(data)._surface) {
            pointerMotion(data, nullptr, 0, x, y);
        }
    }
    static void pointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
        menu(data).pointerMoved(QPoint(-1, -1));
    }
    static void pointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        LayerMenu& m = menu(data);
        if (m.isOpen()) {
            m.pointerMoved(QPoint(wl_fixed_to_int(x), wl_fixed_to_int(y)));
        }
    }
    static void pointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t,
                              std::uint32_t button, std::uint32_t state) {
        menu(data).pointerButton(button, state);
    }
    static void pointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
    static void pointerFrame(void*, wl_pointer*) {}
    static void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
    static void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
    static void pointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
    static void pointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

    static void keyboardKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) {
        // Keys are read by their codes, which need no keymap.
        ::close(fd);
    }
    static void keyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void keyboardKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t,
                            std::uint32_t key, std::uint32_t state) {
        menu(data).key(key, state);
    }
    static void keyboardModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t, std::uint32_t) {}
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

void LayerMenu::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
    auto& self = *static_cast<LayerMenu*>(data);
    const std::string_view kind(interface);
    if (kind == wl_compositor_interface.name && !self._compositor) {
        // Version 3 for the buffer scale.
        self._compositor = static_cast<wl_compositor*>(wl_registry_bind(
            registry, name, &wl_compositor_interface, std::min<std::uint32_t>(version, 3)));
    } else if (kind == wl_shm_interface.name && !self._shm) {
        self._shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (kind == wl_seat_interface.name && !self._seat) {
        self._seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, kSeatVersion)));
        static const wl_seat_listener seatListener{seatCapabilities, seatName};
        wl_seat_add_listener(self._seat, &seatListener, &self);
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
        wl_output_add_listener(output, &outputListener, &self);
        self._outputs.push_back(Output{output, name, 1});
    } else if (kind == layershell::kShellName && !self._shell) {
        self._shell = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &layershell::shellInterface, 1));
    }
}

void LayerMenu::globalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto& outputs = static_cast<LayerMenu*>(data)->_outputs;
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        if (it->name == name) {
            wl_output_destroy(it->output);
            outputs.erase(it);
            return;
        }
    }
}

void LayerMenu::outputScale(void* data, wl_output* output, std::int32_t factor) {
    for (Output& known : static_cast<LayerMenu*>(data)->_outputs) {
        if (known.output == output) {
            known.scale = std::clamp(factor, 1, 4);
        }
    }
}

void LayerMenu::surfaceEnter(void* data, wl_surface* surface, wl_output* output) {
    auto& self = *static_cast<LayerMenu*>(data);
    if (surface != self._surface) {
        return;
    }
    for (const Output& known : self._outputs) {
        if (known.output == output) {
            self.takeScale(known.scale);
        }
    }
}

// Draws again at the scale of the output the menu is on: the compositor
// would otherwise enlarge a buffer of single density, blurred.
void LayerMenu::takeScale(int scale) {
    if (scale == _scale) {
        return;
    }
    _scale = scale;
    if (_bufferSize.isValid()) {
        const QSize area = _bufferSize;
        freeBuffer();
        if (!makeBuffer(area)) {
            close();
            return;
        }
        draw();
    }
}

void LayerMenu::seatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto& self = *static_cast<LayerMenu*>(data);
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !self._pointer) {
        self._pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(self._pointer, &LayerMenuListeners::pointer, &self);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !self._keyboard) {
        self._keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(self._keyboard, &LayerMenuListeners::keyboard, &self);
    }
}

void LayerMenu::seatName(void*, wl_seat*, const char*) {}

std::unique_ptr<LayerMenu> LayerMenu::connectToCompositor() {
    std::unique_ptr<LayerMenu> menu(new LayerMenu);
    if (!menu->bindGlobals()) {
        return nullptr;
    }
    return menu;
}

bool LayerMenu::bindGlobals() {
    // The session's display, as WAYLAND_DISPLAY names it.
    _display = wl_display_connect(nullptr);
    if (!_display) {
        return false;
    }
    _registry = wl_display_get_registry(_display);
    static const wl_registry_listener registryListener{global, globalRemove};
    wl_registry_add_listener(_registry, &registryListener, this);
    // Once for the globals, once more for what they send when bound.
    if (wl_display_roundtrip(_display) < 0 || wl_display_roundtrip(_display) < 0) {
        return false;
    }
    if (!_compositor || !_shm || !_shell) {
        Logger::shell().debug("The compositor offers no layer shell; the tray's menu is Qt's");
        return false;
    }
    _notifier = new QSocketNotifier(wl_display_get_fd(_display), QSocketNotifier::Read, this);
    QObject::connect(_notifier, &QSocketNotifier::activated, this, &LayerMenu::readEvents);
    return true;
}

LayerMenu::~LayerMenu() {
    close();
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
    if (_shell) {
        wl_proxy_destroy(_shell);
    }
    if (_shm) {
        wl_shm_destroy(_shm);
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

void LayerMenu::readEvents() {
    if (wl_display_dispatch(_display) < 0) {
        Logger::shell().error("The menu's connection to the compositor failed (error %d)",
                              wl_display_get_error(_display));
        _notifier->setEnabled(false);
        // Our side of the objects is freed as usual; with the connection
        // broken, their requests go nowhere.
        close();
    }
}

void LayerMenu::flush() {
    wl_display_flush(_display);
}

bool LayerMenu::popup(QMenu* menu, QPoint at) {
    if (!menu || !_notifier || !_notifier->isEnabled()) {
        return false;
    }
    close();
    // As QMenu::popup does: whoever fills the menu refreshes it now.
    emit menu->aboutToShow();
    _menu = menu;
    _items = layerMenuItems(*menu);
    if (_items.empty()) {
        return false;
    }
    _at = at;
    _hovered = -1;
    _pressedInside = false;
    _pointerAt = QPoint(-1, -1);
    _surface = wl_compositor_create_surface(_compositor);
    static const wl_surface_listener surfaceListener{surfaceEnter,
                                                     [](void*, wl_surface*, wl_output*) {}};
    wl_surface_add_listener(_surface, &surfaceListener, this);
    _layerSurface = layershell::getLayerSurface(_shell, _surface, nullptr, layershell::Overlay,
                                                "berthline-menu");
    static const layershell::SurfaceListener listener{layerConfigure, layerClosed};
    wl_proxy_add_listener(
        _layerSurface,
        reinterpret_cast<void (**)(void)>(const_cast<layershell::SurfaceListener*>(&listener)),
        this);
    // The whole output, over the bar too, so that a click anywhere else
    // lands on us and closes the menu; the keyboard comes with it.
    layershell::setAnchor(_layerSurface, layershell::AnchorTop | layershell::AnchorBottom |
                                             layershell::AnchorLeft | layershell::AnchorRight);
    layershell::setSize(_layerSurface, 0, 0);
    layershell::setExclusiveZone(_layerSurface, -1);
    layershell::setKeyboardInteractivity(_layerSurface, 1);
    wl_surface_commit(_surface);
    flush();
    Logger::shell().debug("Tray menu shown on the layer shell for a click at (%d, %d)", at.x(),
                          at.y());
    return true;
}

void LayerMenu::close() {
    const bool wasOpen = _layerSurface != nullptr;
    if (_layerSurface) {
        layershell::destroySurface(_layerSurface);
        _layerSurface = nullptr;
    }
    if (_surface) {
        wl_surface_destroy(_surface);
        _surface = nullptr;
    }
    freeBuffer();
    _items.clear();
    _itemRects.clear();
    if (wasOpen) {
        flush();
    }
}

void LayerMenu::layerConfigure(void* data, wl_proxy*, std::uint32_t serial, std::uint32_t width,
                               std::uint32_t height) {
    static_cast<LayerMenu*>(data)->configured(serial, width, height);
}

void LayerMenu::layerClosed(void* data, wl_proxy*) {
    static_cast<LayerMenu*>(data)->close();
}

void LayerMenu::configured(std::uint32_t serial, std::uint32_t width, std::uint32_t height) {
    if (!_layerSurface) {
        return;
    }
    layershell::ackConfigure(_layerSurface, serial);
    const QSize area(static_cast<int>(std::min<std::uint32_t>(width, 16384)),
                     static_cast<int>(std::min<std::uint32_t>(height, 16384)));
    if (area.isEmpty()) {
        close();
        return;
    }
    if (area != _bufferSize || _bufferScale != _scale) {
        freeBuffer();
        if (!makeBuffer(area)) {
            close();
            return;
        }
        layOut();
    }
    draw();
}

bool LayerMenu::makeBuffer(QSize area) {
    const QSize size = area * _scale;
    const int stride = size.width() * 4;
    const std::size_t bytes =
        static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height());
    const int fd = ::memfd_create("berthline-menu", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        ::close(fd);
        return false;
    }
    void* pixels = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(_shm, fd, static_cast<std::int32_t>(bytes));
    _buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride,
                                        WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    static const wl_buffer_listener bufferListener{bufferRelease};
    wl_buffer_add_listener(_buffer, &bufferListener, this);
    _pixels = pixels;
    _pixelBytes = bytes;
    _bufferSize = area;
    _bufferScale = _scale;
    _bufferBusy = false;
    // A new mapping reads as zeros: clear, which is what the output shows
    // around the menu.
    return true;
}

void LayerMenu::freeBuffer() {
    if (_buffer) {
        wl_buffer_destroy(_buffer);
        _buffer = nullptr;
    }
    if (_pixels) {
        ::munmap(_pixels, _pixelBytes);
        _pixels = nullptr;
        _pixelBytes = 0;
    }
    _bufferSize = QSize();
    _bufferBusy = false;
    _redrawWanted = false;
}

void LayerMenu::bufferRelease(void* data, wl_buffer*) {
    auto& self = *static_cast<LayerMenu*>(data);
    self._bufferBusy = false;
    if (self._redrawWanted) {
        self.draw();
    }
}

void LayerMenu::layOut() {
    const QFontMetrics metrics(_menu ? _menu->font() : QFont());
    const int itemHeight = std::max(metrics.height() + 10, 26);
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
    int y = _menuRect.top() + kPadding;
    for (const auto& item : _items) {
        const int h = item.separator ? kSeparatorHeight : itemHeight;
        _itemRects.emplace_back(_menuRect.left() + kPadding, y, width - kPadding * 2, h);
        y += h;
    }
}

void LayerMenu::draw() {
    if (!_buffer || !_surface) {
        return;
    }
    if (_bufferBusy) {
        _redrawWanted = true;
        return;
    }
    _redrawWanted = false;
    // ARGB8888 in the machine's order is Qt's premultiplied ARGB32.
    const QSize pixels = _bufferSize * _bufferScale;
    QImage image(static_cast<uchar*>(_pixels), pixels.width(), pixels.height(), pixels.width() * 4,
                 QImage::Format_ARGB32_Premultiplied);
    // Drawn in the surface's units, at the output's density.
    image.setDevicePixelRatio(_bufferScale);
    // The panel's palette, as the row's menu has: the user's choice of light
    // or dark, else the desktop's.
    const QPalette palette = menuPalette();
    const QFont font = _menu ? _menu->font() : QFont();
    const QFontMetrics metrics(font);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(_menuRect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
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
    painter.end();
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(_surface)) >= 3) {
        wl_surface_set_buffer_scale(_surface, _bufferScale);
    }
    wl_surface_attach(_surface, _buffer, 0, 0);
    wl_surface_damage(_surface, _menuRect.x(), _menuRect.y(), _menuRect.width(),
                      _menuRect.height());
    wl_surface_commit(_surface);
    _bufferBusy = true;
    flush();
}

int LayerMenu::itemAt(QPoint point) const {
    for (std::size_t i = 0; i < _itemRects.size(); ++i) {
        if (_itemRects[i].contains(point) && !_items[i].separator && _items[i].enabled) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void LayerMenu::hover(int index) {
    if (index != _hovered) {
        _hovered = index;
        draw();
    }
}

void LayerMenu::moveHover(int step) {
    const int count = static_cast<int>(_items.size());
    int index = _hovered;
    for (int tried = 0; tried < count; ++tried) {
        index = index < 0 ? (step > 0 ? 0 : count - 1) : (index + step + count) % count;
        if (!_items[static_cast<std::size_t>(index)].separator &&
            _items[static_cast<std::size_t>(index)].enabled) {
            hover(index);
            return;
        }
    }
}

void LayerMenu::choose(int index) {
    if (index < 0 || index >= static_cast<int>(_items.size())) {
        return;
    }
    const QPointer<QAction> action = _items[static_cast<std::size_t>(index)].action;
    close();
    // After the menu is gone, as a menu's choice is: the action may open the
    // panel or quit.
    if (action) {
        QTimer::singleShot(0, action, [action] {
            if (action) {
                action->trigger();
            }
        });
    }
}

void LayerMenu::pointerMoved(QPoint at) {
    _pointerAt = at;
    hover(itemAt(at));
}

void LayerMenu::pointerButton(std::uint32_t button, std::uint32_t state) {
    if (!isOpen() || (button != BTN_LEFT && button != BTN_RIGHT)) {
        return;
    }
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
        if (!_menuRect.contains(_pointerAt)) {
            Logger::shell().debug("Click outside the tray's menu; closing it");
            close();
            return;
        }
        _pressedInside = true;
        return;
    }
    // A release chooses the item under it, after a press on the menu: the
    // release of the click that opened the menu is not a choice.
    if (_pressedInside && _hovered >= 0) {
        choose(_hovered);
    }
    _pressedInside = false;
}

void LayerMenu::key(std::uint32_t key, std::uint32_t state) {
    if (!isOpen() || state != WL_KEYBOARD_KEY_STATE_PRESSED) {
        return;
    }
    switch (key) {
    case KEY_ESC:
        Logger::shell().debug("Escape pressed; closing the tray's menu");
        close();
        break;
    case KEY_UP:
        moveHover(-1);
        break;
    case KEY_DOWN:
        moveHover(1);
        break;
    case KEY_ENTER:
    case KEY_KPENTER:
    case KEY_SPACE:
        choose(_hovered);
        break;
    default:
        break;
    }
}

} // namespace berthline
