#pragma once
// The screen's layout as every loader and blitter sees it: size, pixel format,
// the art scale from the 1024-wide art, and the pointers of the current frame.

#include <cstdint>

// Pixel formats of the screen.
using DisplayFormat = int32_t;
constexpr DisplayFormat kDisplayFormat8Bit = 0;   // palettised, one byte per pixel
constexpr DisplayFormat kDisplayFormat555 = 1;    // RGB 5-5-5 in 16 bits
constexpr DisplayFormat kDisplayFormat565 = 2;    // RGB 5-6-5 in 16 bits
constexpr DisplayFormat kDisplayFormat24Bit = 3;  // bytes blue, green, red
constexpr DisplayFormat kDisplayFormat32Bit = 4;  // 0x00RRGGBB little-endian

struct DisplayDescriptor {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;      // bytes from one row of the draw target to the next
    int32_t frameSize = 0;  // height * pitch
    DisplayFormat format = 0;
    int32_t bytesPerPixel = 0;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    int32_t redShift = 0, greenShift = 0, blueShift = 0;
    int32_t redBits = 0, greenBits = 0, blueBits = 0;
    int32_t redLoss = 0, greenLoss = 0, blueLoss = 0;  // 8 - bits
    int32_t scaled = 0;                                // 1 when width != 1024
    double scale = 1.0;                                // width / 1024
    double inverseScale = 1.0;                         // 1 / scale
    uint8_t* drawTarget = nullptr;                     // where the blitters write
    uint8_t* surface = nullptr;                        // the locked back buffer
    uint8_t* backgroundBuffer = nullptr;               // owned by the composition
    uint8_t* workBuffer = nullptr;                     // owned by the composition
};

// The one screen of the program.
extern DisplayDescriptor Display;

// 1 for format 0, 2 for 1 and 2, 3 for 3, 4 for 4, 0 for anything else.
int32_t BytesPerPixel(DisplayFormat format);

// Fills scale, pitch, frame size and the format's preset masks from the width,
// height and format already in the record; clears the four pointers.
void SetupDisplayDescriptor(DisplayDescriptor* descriptor);

// Reads a created surface's pixel format into the record. Depths of 8 bits or
// less give format 0. Returns 0 (record unchanged) for a layout the drawing
// code cannot handle: masks that are not contiguous runs of 1..8 bits, that
// overlap or do not fit the pixel, fewer than 2 bytes per pixel, or 24/32-bit
// masks other than 0xFF0000, 0xFF00, 0xFF.
int32_t AnalysePixelFormat(DisplayDescriptor* descriptor, int32_t requestedBits, int32_t surfaceBits,
                           uint32_t redMask, uint32_t greenMask, uint32_t blueMask);
