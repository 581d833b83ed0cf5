// zdat sprite roundtrip FILE --mode M: packs the file's frames in mode M, reads
// the result back and expands it whole and frame by frame (forward, then
// backward); exit 0 when every frame comes back byte for byte.
#include <cstdio>

#include "commands.h"
#include "graphics/sprite_instance.h"
#include "sprite_common.h"

namespace {

// Packs a file's frames in the chosen mode and checks that the game's own code gets them back. The
// expanded originals are kept as copies, the packed bytes are parsed into the same animation
// variable, and both ways of expanding are compared with the copies. A frame matches when size,
// hot spot and pixel bytes agree; a null pixel pointer counts as a mismatch.
bool SameFrame(const zdat::SpriteArtFrame& want, const AnimationFrame& got, const uint8_t* pixels) {
    return pixels && want.width == got.Width && want.height == got.Height && want.hotSpotX == got.HotSpotX &&
           want.hotSpotY == got.HotSpotY && std::memcmp(want.pixels.data(), pixels, want.pixels.size()) == 0;
}

int RunSpriteRoundtrip(int argc, char** argv) {
    const int32_t mode = zdat_sprite::ModeArgument(argc, argv);
    if (argc != 4 || mode < 0) {
        std::fprintf(stderr, "usage: zdat sprite roundtrip FILE --mode 0|1|2\n");
        return 2;
    }
    zdat::Bytes bytes;
    SpriteAnimation a{};
    if (!zdat_sprite::ParseFile("roundtrip", argv[1], &bytes, &a)) return 1;
    zdat::SpriteFileParts parts;
    zdat::ReadSpriteFileParts(bytes, &parts);
    if (!ExpandAnimation(&a)) {
        std::fprintf(stderr, "zdat sprite roundtrip: %s: a frame does not expand\n", argv[1]);
        return 1;
    }
    const std::vector<zdat::SpriteArtFrame> frames = zdat_sprite::CopyFrames(a);
    FreeAnimation(&a);
    std::string why;
    zdat::Bytes packed = zdat::WriteSpriteFile(frames, mode, parts, &why);
    if (packed.empty()) {
        std::fprintf(stderr, "zdat sprite roundtrip: %s: mode %d: %s\n", argv[1], mode, why.c_str());
        return 1;
    }
    const char* reason = nullptr;
    if (!ParseSpriteAnimation(&a, packed.data(), static_cast<int64_t>(packed.size()), &reason)) {
        std::fprintf(stderr, "zdat sprite roundtrip: the packed file is refused: %s\n", reason ? reason : "");
        return 1;
    }
    // Kept in a local because it is still printed after the animation is freed.
    const int32_t count = a.FrameCount;
    SpriteInstance instance{};
    instance.Animation = &a;
    int bad = -1;
    for (int32_t pass = 0; pass < 2 && bad < 0; ++pass) {
        for (int32_t k = 0; k < count && bad < 0; ++k) {
            // For three frames the order is 0, 1, 2 and then 2, 1, 0. The second pass therefore
            // begins by asking for the frame just expanded, and then steps to frames whose
            // predecessor was not the last one drawn.
            const int32_t i = pass == 0 ? k : count - 1 - k;
            instance.Frame = i;
            if (!ExpandCurrentFrame(instance.Animation, instance.Frame) ||
                !SameFrame(frames[i], a.Frames[i], FramePixelsToDraw(&a, i)))
                bad = i;
        }
    }
    // A failure of the whole expansion belongs to no single frame, so it is reported as one past
    // the last index: 5 for a file with frames 0 to 4.
    if (bad < 0 && !ExpandAnimation(&a)) bad = count;
    for (int32_t i = 0; i < count && bad < 0; ++i)
        if (!SameFrame(frames[i], a.Frames[i], a.Frames[i].Pixels)) bad = i;
    FreeAnimation(&a);
    if (bad >= 0) {
        std::fprintf(stderr, "zdat sprite roundtrip: %s: mode %d: frame %d does not come back\n", argv[1],
                     mode, bad);
        return 1;
    }
    std::printf("%d frames, %zu bytes in mode %d\n", count, packed.size(), mode);
    return 0;
}

}  // namespace

ZDAT_COMMAND("sprite roundtrip", "FILE --mode M: exit 0 when mode M gives back every frame",
             RunSpriteRoundtrip);
