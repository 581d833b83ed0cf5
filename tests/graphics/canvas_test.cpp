// The 8-bit canvas: bounds of reads and writes, and the clear.
#include "graphics/canvas.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Pixels count up from 10, so (4, 2) is element 2 * 5 + 4 = 14 and holds 24.
TEST(Canvas, AccessesOutsideReadZeroAndAreDropped) {
    std::vector<uint8_t> pixels(5 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(10 + i);
    Canvas8 canvas{5, 3, 1, 0, 0, 15, pixels.data()};
    Canvas8 empty{5, 3, 1, 0, 0, 15, nullptr};
    EXPECT_EQ(GetCanvasPixel(&canvas, 4, 2), 24);
    PutCanvasPixel(&canvas, 4, 2, 99);
    EXPECT_EQ(pixels[14], 99);
    const std::vector<uint8_t> before = pixels;
    // In a flat index (5, 0) would land on (0, 1), so x must be checked against the width, not
    // just the index against the size. The extreme values must be refused before the index is
    // multiplied out.
    struct Point {
        int32_t x, y;
    } outside[] = {{-1, 0}, {5, 0}, {0, 3}, {0, -1}, {INT32_MIN, 0}, {0, INT32_MAX}};
    for (const Point& p : outside) {
        EXPECT_EQ(GetCanvasPixel(&canvas, p.x, p.y), 0) << p.x << "," << p.y;
        PutCanvasPixel(&canvas, p.x, p.y, 7);
        EXPECT_EQ(pixels, before);
    }
    EXPECT_EQ(GetCanvasPixel(&empty, 1, 1), 0);
    PutCanvasPixel(&empty, 1, 1, 7);
    ClearCanvas(&empty);
    EXPECT_EQ(GetCanvasPixel(nullptr, 0, 0), 0);
    PutCanvasPixel(nullptr, 0, 0, 7);
    ClearCanvas(nullptr);
}

TEST(Canvas, ClearFillsWidthTimesHeightWhateverTheSizeField) {
    // The clear writes only the low byte of 0x1C3; the sixteenth byte catches a clear that trusts
    // a size of 100000.
    for (int32_t size : {15, 0, -1, 100000}) {
        std::vector<uint8_t> pixels(5 * 3 + 1, 1);
        Canvas8 canvas{5, 3, 1, 0, 0x1C3, size, pixels.data()};
        ClearCanvas(&canvas);
        for (int i = 0; i < 15; ++i) EXPECT_EQ(pixels[i], 0xC3);
        EXPECT_EQ(pixels[15], 1) << "guard byte, size field " << size;
    }
}

}  // namespace
