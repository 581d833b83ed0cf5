#pragma once
// Shared steps of the `zdat sprite` commands: reading a SPRITE file as the
// game's parse sees it, with no display steps, and copying frames out.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/sprite_loading.h"
#include "lib/archive_writer.h"
#include "lib/sprite_writer.h"

namespace zdat_sprite {

// The file's frames as stored, parsed with remapping and file colour maps off
// (nothing of the display is touched). False with a one-line reason printed.
inline bool ParseFile(const char* command, const char* path, zdat::Bytes* bytes, SpriteAnimation* animation) {
    if (!zdat::ReadBytesFromFile(path, bytes)) {
        std::fprintf(stderr, "zdat sprite %s: cannot read %s\n", command, path);
        return false;
    }
    RemapSpritesToPalette = 0;
    UseFileColourMaps = 0;
    const char* why = nullptr;
    if (!ParseSpriteAnimation(animation, bytes->data(), static_cast<int64_t>(bytes->size()), &why)) {
        std::fprintf(stderr, "zdat sprite %s: %s: %s\n", command, path, why ? why : "refused");
        return false;
    }
    return true;
}

// "--mode M" among the arguments: 0, 1 or 2; -1 when absent or malformed.
inline int32_t ModeArgument(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--mode")) {
            char* end = nullptr;
            const long m = std::strtol(argv[i + 1], &end, 10);
            if (end && *end == 0 && m >= 0 && m <= 2) return static_cast<int32_t>(m);
            return -1;
        }
    }
    return -1;
}

// The plain frames of an expanded animation.
inline std::vector<zdat::SpriteArtFrame> CopyFrames(const SpriteAnimation& a) {
    std::vector<zdat::SpriteArtFrame> frames;
    for (int32_t i = 0; i < a.FrameCount; ++i) {
        const AnimationFrame& f = a.Frames[i];
        zdat::SpriteArtFrame out;
        out.width = f.Width;
        out.height = f.Height;
        out.hotSpotX = f.HotSpotX;
        out.hotSpotY = f.HotSpotY;
        out.transparentIndex = f.TransparentIndex;
        out.pixels.assign(f.Pixels, f.Pixels + f.PixelCount);
        frames.push_back(std::move(out));
    }
    return frames;
}

}  // namespace zdat_sprite
