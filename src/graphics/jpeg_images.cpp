#include "graphics/jpeg_images.h"

#include "resources/helpers.h"

// Not decoded yet: the picture stays empty and the game goes on without it.
int32_t LoadJpegImage(TrueColorImage* image, const char* name) {
    (void)image;
    (void)name;
    return 1;
}

int32_t ConvertImageToScreen(TrueColorImage* image, const DisplayDescriptor* display) {
    (void)image;
    (void)display;
    return 1;
}

void FreeTrueColorImage(TrueColorImage* image) {
    if (!image) return;
    FreeMemory(image->pixels);
    *image = TrueColorImage{};
}
