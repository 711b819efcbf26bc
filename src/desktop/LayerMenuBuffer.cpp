/*
 * Manages the one or two shared-memory buffers the menu is drawn into. makeBuffer creates the
 * first, freeBufferToDraw adds a second while the compositor holds that one, and bufferRelease
 * marks a buffer as usable again and makes up for a postponed frame.
 */
#include "desktop/LayerMenu.h"

#include "desktop/ShmBuffer.h"

#include <wayland-client.h>

// The menu's pixels: buffers in shared memory that the compositor reads (see
// ShmBuffer), two at most.

namespace berthline {

namespace {

constexpr std::size_t kMostBuffers = 2;

} // namespace

bool LayerMenu::addBuffer(QSize pixels) {
    static const wl_buffer_listener listener{bufferRelease};
    ShmBuffer made;
    if (!makeShmBuffer(made, _wayland.shm, pixels, "berthline-menu", &listener, this)) {
        return false;
    }
    // Clear, which is what the output shows around the menu.
    _buffers.push_back(made);
    return true;
}

// Expects freeBuffer to have run, as it adds to _buffers without clearing. Size and scale are
// recorded on success alone; an 800x600 area at scale 2 takes 1600x1200 pixels.
bool LayerMenu::makeBuffer(QSize area) {
    if (!addBuffer(_scale.pixels(area))) {
        return false;
    }
    _bufferSize = area;
    _bufferScale = _scale;
    return true;
}

// The result points into _buffers, so it holds until a buffer is added or freed.
ShmBuffer* LayerMenu::freeBufferToDraw() {
    for (ShmBuffer& shm : _buffers) {
        if (!shm.busy) {
            return &shm;
        }
    }
    if (_buffers.size() >= kMostBuffers || _buffers.empty()) {
        return nullptr;
    }
    if (!addBuffer(_buffers.front().size)) {
        return nullptr;
    }
    return &_buffers.back();
}

void LayerMenu::freeBuffer() {
    for (ShmBuffer& shm : _buffers) {
        freeShmBuffer(shm);
    }
    _buffers.clear();
    _bufferSize = QSize();
    // A redraw still pending belonged to the buffers just freed.
    _redrawWanted = false;
}

void LayerMenu::bufferRelease(void* data, wl_buffer* buffer) {
    auto& self = *static_cast<LayerMenu*>(data);
    // Matched by wl_buffer, as the entries' addresses change when the vector grows.
    for (ShmBuffer& shm : self._buffers) {
        if (shm.buffer == buffer) {
            shm.busy = false;
        }
    }
    if (self._redrawWanted) {
        self.draw();
    }
}

} // namespace berthline
