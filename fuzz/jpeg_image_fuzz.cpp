#include "graphics/jpeg_images.h"
#include "graphics/palette.h"
#include "lib/archive_writer.h"  // the harness writes each input as an archive
#include "raster_fuzz_util.h"
#include "resources/helpers.h"

// The first byte also picks the display format (byte / 3, modulo 5).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t* table = [] {
        auto* t = static_cast<uint8_t*>(AllocZeroed(kInverseColourMapSize));
        BuildInverseColourTable(GamePalette, t);
        return t;
    }();
    InverseColourMap = table;
    const char* name = PutFuzzInput(data, size);
    DisplayDescriptor display = Display;
    display.format = size ? (data[0] / 3) % 5 : 4;
    display.height = display.width * 3 / 4;
    SetupDisplayDescriptor(&display);
    TrueColorImage image;
    if (LoadJpegImage(&image, name)) ConvertImageToScreen(&image, &display);
    FreeTrueColorImage(&image);
    return 0;
}
