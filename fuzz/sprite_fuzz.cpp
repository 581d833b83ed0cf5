#include <cstdlib>
#include <cstring>

#include "graphics/display.h"
#include "graphics/palette.h"
#include "graphics/sprite_loading.h"
#include "lib/archive_writer.h"  // the harness writes each input as an archive
#include "raster_fuzz_util.h"

namespace {

// The game's colour tables once, from a fixed palette.
void PrepareColourTables() {
    static bool ready = false;
    if (ready) return;
    for (int i = 0; i < 768; ++i) GamePalette[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
    if (!AllocInverseColourTables()) std::abort();
    BuildInverseColourTable(GamePalette, GameInverseColourMap);
    RestoreInverseColourTable();
    SpriteTargetPalette = GamePalette;
    SetRescaleFillIndex(10, 10);
    ready = true;
}

// Every frame drawn once and looked up at its corners, as the composition and
// the collision masks do.
void Touch(SpriteAnimation* a) {
    for (int32_t f = 0; f < a->FrameCount; ++f) {
        const int32_t k = a->FrameCount - 1 - f;
        if (!ExpandCurrentFrame(a, k)) continue;
        const AnimationFrame& fr = a->Frames[k];
        GetSpritePixel(a, k, 0, 0);
        GetSpritePixel(a, k, fr.Width - 1, fr.Height - 1);
        GetSpritePixel(a, k, fr.Width, 0);
    }
}

}  // namespace

// The first byte picks the display: width (via the harness), pixel format and
// the rescale's transparent limit, and the remap forced on a true-colour
// display (as for the ball); the rest is the SPRITE file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PrepareColourTables();
    const char* name = PutFuzzInput(data, size);
    const uint8_t settings = size ? data[0] : 0;
    Display.format = (settings / 3) % 5;
    Display.height = Display.width * 3 / 4;
    SetupDisplayDescriptor(&Display);
    RemapSpritesToPalette = Display.format == kDisplayFormat8Bit || (settings & 0x40);
    RescaleTransparentLimit = settings & 0x80 ? 3 : 1;

    // The parse alone without the file's colour table (building one from a
    // palette takes milliseconds; the load below does it).
    UseFileColourMaps = 0;
    SpriteAnimation a{};
    if (size > 1 && ParseSpriteAnimation(&a, data + 1, static_cast<int64_t>(size - 1))) Touch(&a);
    FreeAnimation(&a);

    // File colour maps where the file brings a packed table: building one from
    // the palette is the palette's own code and would slow every run.
    const bool packedTable = size > 1 + 52 && (data[49] | data[50] | data[51] | data[52]) != 0;
    UseFileColourMaps = Display.format != kDisplayFormat8Bit && packedTable;

    if (LoadSpriteAnimation(&a, name)) {
        Touch(&a);
        MeasureFrameRadii(&a, 48, 48);
        MeasureCircleRadii(&a);
        ApplyCircleMask(&a);
    }
    FreeAnimation(&a);
    // Whatever the file, the game's table is the live one after a load.
    if (std::memcmp(InverseColourMap, GameInverseColourMap, kInverseColourMapSize) != 0) std::abort();
    return 0;
}
