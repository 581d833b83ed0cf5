// zdat sprite pack IN OUT --mode M: the same frames, palettes and colour table
// stored again in mode 0, 1 or 2.
#include <cstdio>

#include "commands.h"
#include "sprite_common.h"

namespace {

// Rewrites a sprite file in another storage mode by parsing it, expanding each frame to plain
// pixels and handing those to the writer. The palettes and colour table travel separately in the
// parts read from the original bytes.
int RunSpritePack(int argc, char** argv) {
    const int32_t mode = zdat_sprite::ModeArgument(argc, argv);
    if (argc != 5 || mode < 0) {
        std::fprintf(stderr, "usage: zdat sprite pack IN OUT --mode 0|1|2\n");
        return 2;
    }
    zdat::Bytes bytes;
    SpriteAnimation a{};
    if (!zdat_sprite::ParseFile("pack", argv[1], &bytes, &a)) return 1;
    zdat::SpriteFileParts parts;
    zdat::ReadSpriteFileParts(bytes, &parts);
    if (!ExpandAnimation(&a)) {
        std::fprintf(stderr, "zdat sprite pack: %s: a frame does not expand\n", argv[1]);
        return 1;
    }
    // The copy needs expanded pixels, so it follows ExpandAnimation. It owns its pixels, which
    // lets the animation be freed before writing.
    const std::vector<zdat::SpriteArtFrame> frames = zdat_sprite::CopyFrames(a);
    FreeAnimation(&a);
    std::string why;
    const zdat::Bytes out = zdat::WriteSpriteFile(frames, mode, parts, &why);
    // An empty result is the writer's sign of refusal, with the reason in why.
    if (out.empty()) {
        std::fprintf(stderr, "zdat sprite pack: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    if (!zdat::WriteBytesToFile(argv[2], out)) {
        std::fprintf(stderr, "zdat sprite pack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

}  // namespace

ZDAT_COMMAND("sprite pack", "IN OUT --mode M: a SPRITE file stored again in mode 0, 1 or 2", RunSpritePack);
