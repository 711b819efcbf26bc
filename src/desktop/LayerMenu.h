#pragma once

#include "desktop/ShmBuffer.h"
#include "desktop/SurfaceScale.h"
#include "desktop/WaylandGlobals.h"
#include "desktop/XkbKeyboard.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QSocketNotifier;
struct wl_buffer;
struct wl_output;
struct wl_proxy;
struct wl_surface;

namespace berthline {

// One line of a menu drawn by us: an action or a separator.
struct LayerMenuItem {
    QPointer<QAction> action;
    QString label;
    // The access key its text marks with `&`, if any.
    QString accessKey;
    bool separator = false;
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
};

// The lines the menu shows for `menu`: its visible actions as QMenu shows
// them (separators collapsed), their text without the access-key marks.
std::vector<LayerMenuItem> layerMenuItems(const QMenu& menu);

// A QAction's text as shown: `&` marks an access key and `&&` is an `&`.
QString plainMenuLabel(const QString& text);

// The letter a QAction's text marks as its access key ("&Open" marks "O"),
// empty where none is marked.
QString menuAccessKey(const QString& text);

// What typing `text` does in a menu of `items` whose item `hovered` is lit
// (-1 for none): the item it lights, -1 for none, and whether it chooses it.
// An access key chooses the one item it marks. Without one, the items whose
// first letter it is: the only one is chosen, as though its first letter
// were marked; several are lit in turn. Case and disabled items aside.
struct MenuKeyMatch {
    int index = -1;
    bool choose = false;
};
MenuKeyMatch matchMenuKey(const std::vector<LayerMenuItem>& items, int hovered,
                          const QString& text);

// Where a menu of `size` goes for a click at `at` on an output of `area`:
// down and to the right of the point, to the left or upwards where that
// would leave the output, and never off it.
QRect placeLayerMenu(QPoint at, QSize size, QSize area);

// The tray's menu on a Wayland desktop where Qt cannot place it (no
// XWayland): nothing of ours is on screen to hang a pop-up from, so it is
// drawn on a surface of the compositor's layer shell that covers the output,
// clear except for the menu at the click. A click outside the menu closes
// it, as does Escape; the arrow keys, Home and End light an item, Enter or
// Space chooses it, and a letter goes to the item it begins (see
// matchMenuKey). Keys are read in the user's layout, through the keymap the
// compositor sends.
//
// It uses a Wayland connection of its own, made on the first menu.
class LayerMenu final : public QObject {
    Q_OBJECT
public:
    // Null without a Wayland display, or where the compositor has no layer
    // shell (GNOME): the caller then shows the menu as Qt does.
    static std::unique_ptr<LayerMenu> connectToCompositor();
    ~LayerMenu() override;

    // Shows `menu`'s items for a click at `at` (the output's coordinates);
    // false when it cannot, and nothing is shown.
    bool popup(QMenu* menu, QPoint at);
    bool isOpen() const { return _layerSurface != nullptr; }
    void close();

private:
    LayerMenu() = default;
    bool bindGlobals();
    void readEvents();
    void flush();
    void configured(std::uint32_t serial, std::uint32_t width, std::uint32_t height);
    bool makeBuffer(QSize size);
    bool addBuffer(QSize pixels);
    // A buffer the compositor does not hold, made if there is room for one;
    // null when both are held.
    ShmBuffer* freeBufferToDraw();
    void freeBuffer();
    void draw();
    void layOut();
    int itemAt(QPoint point) const;
    void hover(int index);
    void moveHover(int step);
    // Lights the first item that can be chosen (`step` 1) or the last (-1).
    void hoverFromEnd(int step);
    void choose(int index);
    void pointerMoved(QPoint at);
    void pointerButton(std::uint32_t button, std::uint32_t state);
    void key(std::uint32_t code, std::uint32_t state);

    // The seat's pointer and keyboard over the menu, heard by these.
    WaylandGlobals::SeatListeners seatListeners();
    // Listeners of libwayland, which call back with this object as `data`.
    static void layerConfigure(void* data, wl_proxy* layerSurface, std::uint32_t serial,
                               std::uint32_t width, std::uint32_t height);
    static void layerClosed(void* data, wl_proxy* layerSurface);
    static void bufferRelease(void* data, wl_buffer* buffer);
    static void surfaceEnter(void* data, wl_surface* surface, wl_output* output);
    static void preferredScale(void* data, wl_proxy* fractionalScale, std::uint32_t in120ths);
    void takeScale(SurfaceScale scale);

    // The connection; its outputs' scales, or the compositor's preferred
    // fractional one, for a sharp menu on a high-density output.
    WaylandGlobals _wayland;
    QSocketNotifier* _notifier = nullptr;
    SurfaceScale _scale;

    // While open.
    wl_surface* _surface = nullptr;
    wl_proxy* _layerSurface = nullptr;
    wl_proxy* _fractionalScale = nullptr;
    PreferredScale _preferredHere;
    wl_proxy* _viewport = nullptr;
    // The compositor may hold the buffer on screen until the next one comes
    // (wlroots' pixman renderer does): a second one takes the next frame.
    std::vector<ShmBuffer> _buffers;
    QSize _bufferSize; // in the surface's units; its pixels are _bufferScale's of that
    SurfaceScale _bufferScale;
    bool _redrawWanted = false;
    QPointer<QMenu> _menu;
    std::vector<LayerMenuItem> _items;
    std::vector<QRect> _itemRects;
    QPoint _at;
    QRect _menuRect;
    int _hovered = -1;
    bool _pressedInside = false;
    QPoint _pointerAt{-1, -1};
    XkbKeyboard _keys;

    friend struct LayerMenuListeners;
};

} // namespace berthline
