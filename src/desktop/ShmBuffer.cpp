#include "desktop/ShmBuffer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>

namespace berthline {

bool makeShmBuffer(ShmBuffer& out, wl_shm* shm, QSize pixels, const char* name,
                   const wl_buffer_listener* listener, void* data) {
    if (pixels.isEmpty()) {
        return false;
    }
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
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
    out.buffer = wl_shm_pool_create_buffer(pool, 0, pixels.width(), pixels.height(), stride,
                                           WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    wl_buffer_add_listener(out.buffer, listener, data);
    // A new mapping reads as zeros: clear.
    out.pixels = mapped;
    out.bytes = bytes;
    out.size = pixels;
    out.busy = false;
    return true;
}

void freeShmBuffer(ShmBuffer& buffer) {
    if (buffer.buffer) {
        wl_buffer_destroy(buffer.buffer);
    }
    if (buffer.pixels) {
        ::munmap(buffer.pixels, buffer.bytes);
    }
    buffer = ShmBuffer{};
}

} // namespace berthline
