// zdat sprite extract FILE DIR [--width W] [--format F]: the frames after the
// game's load pipeline for a display W pixels wide in pixel format F (0 8-bit,
// 1 5-5-5, 2 5-6-5, 3 24-bit, 4 32-bit), one PNG per frame through the colours
// the display would show. The file's own last palette stands in for the game
// palette.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "commands.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "platform/png_capture.h"
#include "sprite_common.h"

namespace {

// Runs a sprite file through the game's load pipeline for a chosen display and writes the colours
// it would show. The file is parsed once on its own to report a bad file and to get its palettes,
// then the display and colour globals are set, and only then does the loader read the file again.
// Pixels stay palette indices throughout; LookupColour or GamePalette turns them into RGB at the
// end. IntArgument leaves the default in place when an option is absent and fails on text after
// the number.
bool IntArgument(int argc, char** argv, const char* name, int32_t* value) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], name)) {
            char* end = nullptr;
            const long v = std::strtol(argv[i + 1], &end, 10);
            if (!end || *end) return false;
            *value = static_cast<int32_t>(v);
        }
    }
    return true;
}

// A display pixel of the animation's lookup back to 0xRRGGBB.
uint32_t LookupColour(const SpriteAnimation& a, uint8_t index) {
    const DisplayDescriptor& d = Display;
    // Each entry of the lookup is as wide as a display pixel here, two bytes, with the channels
    // cut out by the descriptor's masks.
    if (d.bytesPerPixel == 2) {
        const uint32_t p = static_cast<const uint16_t*>(a.PixelLookup)[index];
        // The channel is moved back up without filling its low bits, so with a loss of 3 a full 31
        // comes out as 248.
        const uint32_t r = ((p & d.redMask) >> d.redShift) << d.redLoss;
        const uint32_t g = ((p & d.greenMask) >> d.greenShift) << d.greenLoss;
        const uint32_t b = ((p & d.blueMask) >> d.blueShift) << d.blueLoss;
        return r << 16 | g << 8 | b;
    }
    return static_cast<const uint32_t*>(a.PixelLookup)[index] & 0xFFFFFF;
}

int RunSpriteExtract(int argc, char** argv) {
    int32_t width = 1024, format = 4;
    // Options come as name and value, so only 3, 5 or 7 arguments can be complete.
    if ((argc != 3 && argc != 5 && argc != 7) || !IntArgument(argc, argv, "--width", &width) ||
        !IntArgument(argc, argv, "--format", &format) || (width != 640 && width != 800 && width != 1024) ||
        format < 0 || format > 4) {
        std::fprintf(stderr, "usage: zdat sprite extract FILE DIR [--width 640|800|1024] [--format 0..4]\n");
        return 2;
    }
    zdat::Bytes bytes;
    SpriteAnimation probe{};
    // This parse prints the exact reason for a bad file. Its animation is dropped at once, since
    // the loader below fills its own.
    if (!zdat_sprite::ParseFile("extract", argv[1], &bytes, &probe)) return 1;
    FreeAnimation(&probe);
    zdat::SpriteFileParts parts;
    zdat::ReadSpriteFileParts(bytes, &parts);

    // The display and the game's colour tables as the start-up leaves them.
    Display.width = width;
    Display.height = width * 3 / 4;
    Display.format = format;
    SetupDisplayDescriptor(&Display);
    if (parts.palettes.size() >= 768) {
        // Takes the last palette of several: with two, 1536 bytes, the copy starts at byte 768.
        std::memcpy(GamePalette, parts.palettes.data() + parts.palettes.size() - 768, 768);
        // With palette range 0 the components are multiplied by 4, which takes 63 to 252.
        if (parts.paletteRange == 0)
            for (uint8_t& c : GamePalette) c = static_cast<uint8_t>(c * 4);
    } else {
        // A file without a palette gets a grey ramp, where index 100 shows as 100, 100, 100.
        for (int i = 0; i < 256; ++i)
            GamePalette[3 * i] = GamePalette[3 * i + 1] = GamePalette[3 * i + 2] = i;
    }
    // The tables must exist before the next call writes the inverse map into them.
    if (!AllocInverseColourTables()) {
        std::fprintf(stderr, "zdat sprite extract: out of memory\n");
        return 1;
    }
    BuildInverseColourTable(GamePalette, GameInverseColourMap);
    RestoreInverseColourTable();
    SpriteTargetPalette = GamePalette;
    // Must come after ParseFile, which switches both flags off. An 8-bit display remaps the pixels
    // to the target palette; the other formats use the file's colour maps instead.
    RemapSpritesToPalette = format == 0 ? 1 : 0;
    UseFileColourMaps = format == 0 ? 0 : 1;
    SetRescaleOffset(0, 0);
    SetRescaleFillIndex(10, 10);

    // The loader reads data names below the working directory.
    const std::filesystem::path file = std::filesystem::absolute(argv[1]);
    // Both paths are made absolute before the working directory changes; a relative DIR would
    // otherwise end up below the sprite's folder.
    const std::filesystem::path dir = std::filesystem::absolute(argv[2]);
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(file.parent_path(), error);
    SpriteAnimation a{};
    // The load is skipped if the folder could not be entered, because the bare file name would
    // then be looked up in the wrong place.
    const int32_t loaded = !error && LoadSpriteAnimation(&a, file.filename().c_str());
    // Goes back whether or not the load worked.
    std::filesystem::current_path(before, error);
    if (!loaded || !ExpandAnimation(&a)) {
        std::fprintf(stderr,
                     "zdat sprite extract: %s: the load pipeline refused it (a mode-2 file needs two "
                     "or more frames of one size)\n",
                     argv[1]);
        FreeAnimation(&a);
        return 1;
    }
    int status = 0;
    for (int32_t i = 0; i < a.FrameCount && status == 0; ++i) {
        const AnimationFrame& f = a.Frames[i];
        // Sized anew for each frame, as frames of one file may differ in size.
        std::vector<uint32_t> rgb(static_cast<size_t>(f.PixelCount));
        for (int32_t k = 0; k < f.PixelCount; ++k) {
            const uint8_t p = f.Pixels[k];
            // Without a lookup the pixel is an index into GamePalette, three bytes per colour:
            // pixel 10 takes bytes 30 to 32.
            rgb[k] = a.PixelLookup
                         ? LookupColour(a, p)
                         : static_cast<uint32_t>(GamePalette[3 * p]) << 16 |
                               static_cast<uint32_t>(GamePalette[3 * p + 1]) << 8 | GamePalette[3 * p + 2];
        }
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.png", i);
        if (!plat::WritePngRgb((dir / name).c_str(), rgb.data(), f.Width, f.Height, f.Width)) {
            std::fprintf(stderr, "zdat sprite extract: cannot write %s\n", (dir / name).c_str());
            status = 1;
        }
    }
    if (status == 0) std::printf("%d frames\n", a.FrameCount);
    FreeAnimation(&a);
    return status;
}

}  // namespace

ZDAT_COMMAND("sprite extract",
             "FILE DIR [--width W --format F]: the loaded frames as PNG, for a display W wide in format F",
             RunSpriteExtract);
