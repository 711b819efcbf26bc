#include "desktop/LayerMenu.h"

#include "base/Logger.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>

// The menu's pixels: a buffer in shared memory that the compositor reads.

namespace berthline {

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

} // namespace berthline
