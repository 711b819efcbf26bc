#include "desktop/ShmBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace berthline {
namespace {

// A frame as glReadPixels gives it: RGBA bytes, the bottom row first. Pixel
// (x, y), counted from the top, is (r, g, b, a) = (x, y, 10 + x + y, 200 + y).
std::vector<unsigned char> readBack(int width, int height) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        unsigned char* row = bytes.data() + static_cast<std::size_t>((height - 1 - y) * width * 4);
        for (int x = 0; x < width; ++x) {
            row[x * 4 + 0] = static_cast<unsigned char>(x);
            row[x * 4 + 1] = static_cast<unsigned char>(y);
            row[x * 4 + 2] = static_cast<unsigned char>(10 + x + y);
            row[x * 4 + 3] = static_cast<unsigned char>(200 + y);
        }
    }
    return bytes;
}

TEST(GlReadbackToArgbTest, TurnsTheFrameUprightIntoArgbInPlace) {
    // Even and odd heights (an odd one has a middle row of its own), one
    // row, one column.
    const QSize sizes[] = {{3, 4}, {5, 3}, {4, 1}, {1, 5}, {2, 2}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        std::vector<unsigned char> bytes = readBack(size.width(), size.height());
        glReadbackToArgb(bytes.data(), size);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                std::uint32_t pixel = 0;
                std::memcpy(&pixel, bytes.data() + (y * size.width() + x) * 4, 4);
                const std::uint32_t want = (std::uint32_t(200 + y) << 24) |
                                           (std::uint32_t(x) << 16) | (std::uint32_t(y) << 8) |
                                           std::uint32_t(10 + x + y);
                EXPECT_EQ(pixel, want) << "at (" << x << ", " << y << ")";
            }
        }
    }
}

TEST(GlReadbackToArgbTest, LeavesAnEmptyFrameAlone) {
    unsigned char byte = 7;
    glReadbackToArgb(&byte, QSize(0, 3));
    glReadbackToArgb(&byte, QSize(3, 0));
    EXPECT_EQ(byte, 7);
}

} // namespace
} // namespace berthline
