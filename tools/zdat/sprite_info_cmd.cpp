// zdat sprite info FILE: a SPRITE file's header and frame records, as the
// game's parse reads them.
#include <cstdio>

#include "commands.h"
#include "sprite_common.h"

namespace {

// Parses a sprite file and prints what the parse filled in, first for the whole file and then for
// each frame. The frames are not expanded, so the command also describes files whose pixel data
// would fail to expand.
int RunSpriteInfo(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zdat sprite info FILE\n");
        return 2;
    }
    zdat::Bytes bytes;
    SpriteAnimation a{};
    if (!zdat_sprite::ParseFile("info", argv[1], &bytes, &a)) return 1;
    std::printf("version %d\nframes %d\nbits per pixel %d\npalette range %u\npalettes %d\n", a.Version,
                a.FrameCount, a.BitsPerPixel, a.PaletteRange, a.PaletteCount);
    std::printf("storage mode %d\npacked table %d\n", a.StorageMode, a.PackedTableSize);
    for (int32_t i = 0; i < a.FrameCount; ++i) {
        const AnimationFrame& f = a.Frames[i];
        // The size is that of the data as stored, which need not equal width times height; " raw"
        // marks the frames whose StoredRaw flag is set.
        std::printf("frame %d: %dx%d hot spot %d,%d stored %d%s transparent %u key %u\n", i, f.Width,
                    f.Height, f.HotSpotX, f.HotSpotY, f.StoredSize, f.StoredRaw ? " raw" : "",
                    f.TransparentIndex, f.DifferenceKey);
    }
    FreeAnimation(&a);
    return 0;
}

}  // namespace

ZDAT_COMMAND("sprite info", "FILE: a SPRITE file's header and frame records", RunSpriteInfo);
