#pragma once
// Full-screen true-colour pictures (splash, screens, playfield, backdrops):
// JPEG files for the 1024x768 art screen, converted to the display's format.

#include <cstdint>

#include "graphics/display_descriptor.h"

// Caller-owned picture: format 4 (0x00RRGGBB) after a load, the display's
// format after conversion. An empty image is all zeros.
struct TrueColorImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
    uint8_t* pixels = nullptr;
};

int32_t LoadJpegImage(TrueColorImage* image, const char* name);
int32_t ConvertImageToScreen(TrueColorImage* image, const DisplayDescriptor* display);
void FreeTrueColorImage(TrueColorImage* image);
