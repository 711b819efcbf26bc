#pragma once

#include <QSize>

#include <cstddef>

struct wl_buffer;
struct wl_buffer_listener;
struct wl_shm;

namespace berthline {

// Pixels that the compositor reads: an ARGB buffer in shared memory of its
// own, for the surfaces drawn without Qt's help (the layer menu, the layer
// panel and its tooltip).
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    void* pixels = nullptr;
    std::size_t bytes = 0;
    QSize size;        // in pixels
    bool busy = false; // held by the compositor
};

// A buffer of `pixels`, cleared, in a new memory file named `name`; the
// compositor's release of it goes to `listener` with `data`. False, with
// `out` untouched, when the memory cannot be had.
bool makeShmBuffer(ShmBuffer& out, wl_shm* shm, QSize pixels, const char* name,
                   const wl_buffer_listener* listener, void* data);

// Lets go of the buffer and its memory; `buffer` is empty after.
void freeShmBuffer(ShmBuffer& buffer);

// Turns `size` pixels as OpenGL's glReadPixels wrote them (RGBA bytes, rows
// bottom up, 4 bytes a pixel with no padding) into a surface's ARGB8888 of
// the machine's byte order, rows top down, in place: the frame is read back
// straight into the buffer the compositor reads, with no copy kept beside it.
void glReadbackToArgb(void* pixels, QSize size);

} // namespace berthline
