#include "desktop/LayerMenu.h"

#include "desktop/ShmBuffer.h"

#include <wayland-client.h>

// The menu's pixels: a buffer in shared memory that the compositor reads
// (see ShmBuffer).

namespace berthline {

bool LayerMenu::makeBuffer(QSize area) {
    static const wl_buffer_listener bufferListener{bufferRelease};
    ShmBuffer made;
    if (!makeShmBuffer(made, _wayland.shm, _scale.pixels(area), "berthline-menu", &bufferListener,
                       this)) {
        return false;
    }
    _buffer = made.buffer;
    _pixels = made.pixels;
    _pixelBytes = made.bytes;
    _bufferSize = area;
    _bufferScale = _scale;
    _bufferBusy = false;
    // Clear, which is what the output shows around the menu.
    return true;
}

void LayerMenu::freeBuffer() {
    ShmBuffer held;
    held.buffer = _buffer;
    held.pixels = _pixels;
    held.bytes = _pixelBytes;
    freeShmBuffer(held);
    _buffer = nullptr;
    _pixels = nullptr;
    _pixelBytes = 0;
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

} // namespace berthline
