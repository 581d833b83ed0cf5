#include "graphics/palette.h"
#include "graphics/true_color_sprites.h"
#include "lib/archive_writer.h"  // the harness writes each input as an archive
#include "raster_fuzz_util.h"
#include "resources/helpers.h"

// Raw and strip sets alike; the first byte also picks the display format
// (byte / 3, modulo 5).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t* table = [] {
        auto* t = static_cast<uint8_t*>(AllocZeroed(kInverseColourMapSize));
        BuildInverseColourTable(GamePalette, t);
        return t;
    }();
    InverseColourMap = table;
    const char* name = PutFuzzInput(data, size);
    Display.format = size ? (data[0] / 3) % 5 : 4;
    Display.height = Display.width * 3 / 4;
    SetupDisplayDescriptor(&Display);
    if (LoadTrueColorSprite(0, name, nullptr, 0, 0)) {
        SetTrueColorSpriteFrame(0, TrueColorSprites[0].frameCount - 1);
        TouchTrueColorSprites();
    }
    FreeTrueColorSprite(0);
    return 0;
}
