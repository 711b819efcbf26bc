/*
 * Provides pixel memory that the program writes and the compositor reads. makeShmBuffer maps a
 * memory file and wraps the same file in a wl_buffer; freeShmBuffer gives up both.
 * glReadbackToArgb turns a frame read from OpenGL into the ARGB8888 layout with which the buffer
 * was declared.
 */
#include "desktop/ShmBuffer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>

namespace berthline {

bool makeShmBuffer(ShmBuffer& out, wl_shm* shm, QSize pixels, const char* name,
                   const wl_buffer_listener* listener, void* data) {
    if (pixels.isEmpty()) {
        return false;
    }
    // Rows are packed: 300 by 200 pixels give a stride of 1200 and 240000 bytes.
    const int stride = pixels.width() * 4;
    const std::size_t bytes =
        static_cast<std::size_t>(stride) * static_cast<std::size_t>(pixels.height());
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A new memory file is empty; it needs its full length before the mapping can be touched.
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
    // The buffer keeps the pool's memory alive, and the mapping outlasts the descriptor, so
    // neither handle is needed any more.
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
    // Emptying the struct makes a second call do nothing.
    buffer = ShmBuffer{};
}

void glReadbackToArgb(void* pixels, QSize size) {
    if (size.isEmpty()) {
        return;
    }
    const auto width = static_cast<std::size_t>(size.width());
    const auto height = static_cast<std::size_t>(size.height());
    auto* rows = static_cast<unsigned char*>(pixels);
    // Bytes 10 20 30 FF (hex) become the value FF102030, which memcpy then stores in the machine's
    // byte order.
    const auto argb = [](const unsigned char* p) {
        return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) |
               (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
    };
    // Row y and its mirror are read before either is written; the middle
    // row of an odd height is its own mirror.
    for (std::size_t top = 0, bottom = height - 1; top <= bottom; ++top, --bottom) {
        unsigned char* a = rows + top * width * 4;
        unsigned char* b = rows + bottom * width * 4;
        for (std::size_t x = 0; x < width; ++x) {
            std::uint32_t fromA = argb(a + x * 4);
            std::uint32_t fromB = argb(b + x * 4);
            std::memcpy(a + x * 4, &fromB, 4);
            std::memcpy(b + x * 4, &fromA, 4);
        }
        // Only a height of 1 gets here with bottom at 0; decrementing it would wrap the unsigned
        // index and keep the loop running past the buffer.
        if (bottom == 0) {
            break;
        }
    }
}

} // namespace berthline
