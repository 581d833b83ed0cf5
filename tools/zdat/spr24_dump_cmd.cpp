// zdat spr24 dump FILE DIR --format F --width W [--palette PALFILE]: every
// frame of a true-colour sprite set as the game converts it for one display
// (format 0..4, width 640, 800 or 1024), one PNG a frame.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "graphics/true_color_sprites.h"
#include "lib/archive_writer.h"
#include "lib/spr24_writer.h"
#include "platform/png_capture.h"
#include "resources/file_layer.h"

namespace {

// Converts one sprite set through the game's own loader and writes the result as PNG files. The
// options choose a display, whose descriptor has to be set up before the load because both the
// loader's output and ToRgb depend on it. The set goes through a scratch archive into sprite slot
// 0, and each frame there is turned back into RGB pixel by pixel. Display, InverseColourMap and
// TrueColorSprites are globals shared with the loader, so the order of setup, load and reset
// matters.
const char* Argument(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], name)) return argv[i + 1];
    return nullptr;
}

// A display pixel back to 0x00RRGGBB, each channel widened to 8 bits.
uint32_t ToRgb(const void* frame, size_t i, const uint8_t* palette) {
    const DisplayDescriptor& d = Display;
    // An 8-bit pixel is an index into the palette of three bytes per colour, so index 10 reads
    // bytes 30, 31 and 32.
    if (d.format == kDisplayFormat8Bit) {
        const uint8_t* p = palette + static_cast<const uint8_t*>(frame)[i] * 3;
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
    if (d.format == kDisplayFormat555 || d.format == kDisplayFormat565) {
        const uint32_t w = static_cast<const uint16_t*>(frame)[i];
        // Repeats a channel's top bits in the freed low bits, so full intensity stays full: with 5
        // bits, 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132; with 6 bits, 63 becomes 252
        // | 3 = 255.
        auto widen = [](uint32_t v, int32_t bits) { return (v << (8 - bits)) | (v >> (2 * bits - 8)); };
        return widen((w & d.redMask) >> d.redShift, d.redBits) << 16 |
               widen((w & d.greenMask) >> d.greenShift, d.greenBits) << 8 |
               widen((w & d.blueMask) >> d.blueShift, d.blueBits);
    }
    // The remaining formats are read as one 32-bit word per pixel, and the top byte is dropped.
    return static_cast<const uint32_t*>(frame)[i] & 0xFFFFFF;
}

int RunSpr24Dump(int argc, char** argv) {
    const char* format = Argument(argc, argv, "--format");
    const char* width = Argument(argc, argv, "--width");
    if (argc < 3 || !format || !width) {
        std::fprintf(stderr, "usage: zdat spr24 dump FILE DIR --format F --width W [--palette PALFILE]\n");
        return 2;
    }
    const int f = std::atoi(format), w = std::atoi(width);
    if (f < 0 || f > 4 || (w != 640 && w != 800 && w != 1024)) {
        std::fprintf(stderr, "zdat spr24 dump: format is 0..4 and width 640, 800 or 1024\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!zdat::ReadBytesFromFile(argv[1], &bytes)) {
        std::fprintf(stderr, "zdat spr24 dump: cannot read %s\n", argv[1]);
        return 1;
    }
    // Stays all zero for formats 1 to 4, where ToRgb takes the pointer but does not read through
    // it.
    std::vector<uint8_t> palette(768, 0);
    std::vector<uint8_t> table(kInverseColourMapSize);
    if (f == kDisplayFormat8Bit) {
        const char* pal = Argument(argc, argv, "--palette");
        if (!pal || !zdat::ReadBytesFromFile(pal, &palette) || palette.size() != 768) {
            std::fprintf(stderr, "zdat spr24 dump: format 0 needs --palette with a 768-byte palette file\n");
            return 1;
        }
        // The global points into this function's own vector, so it has to be set before the load
        // and cleared before the vector goes away.
        BuildInverseColourTable(palette.data(), table.data());
        InverseColourMap = table.data();
    }
    // Starting from a zeroed descriptor leaves nothing of an earlier display behind; the setup
    // call works from width, height and format alone. The height keeps the 4:3 shape, so 800 gives
    // 600.
    Display = DisplayDescriptor{};
    Display.width = w;
    Display.height = w * 3 / 4;
    Display.format = f;
    SetupDisplayDescriptor(&Display);

    // The loader reads through the file layer: the set becomes the one member
    // of a scratch archive.
    char folder[] = "/tmp/zdat-spr24-XXXXXX";
    // mkdtemp writes the unique name over the X characters, which is why the template is a
    // writable array.
    if (!mkdtemp(folder)) {
        std::fprintf(stderr, "zdat spr24 dump: no scratch folder\n");
        return 1;
    }
    const std::string archive = std::string(folder) + "/SET.DAT";
    zdat::ArchiveWriter writer;
    // Each step runs only if the one before it succeeded, and a failure anywhere leaves loaded at
    // 0.
    bool mounted = writer.Add("SET.J24", bytes) && writer.WriteFile(archive) && MountArchive(archive.c_str());
    const int32_t loaded = mounted ? LoadTrueColorSprite(0, "SET.J24", nullptr, 0, 0) : 0;
    // The archive is unmounted before its folder is deleted. The converted frames are read from
    // TrueColorSprites further down, after the file is gone.
    UnmountAllArchives();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    InverseColourMap = nullptr;
    if (!loaded) {
        // The header is read again only to find a reason. If it reads well, the fault must lie
        // further on, so the general text replaces the empty reason.
        zdat::Spr24Header h{};
        std::string why;
        if (zdat::ReadSpr24Header(bytes, &h, &why)) why = "the frames or the JPEG strip cannot be read";
        std::fprintf(stderr, "zdat spr24 dump: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    std::filesystem::create_directories(argv[2], ec);
    const TrueColorSprite& s = TrueColorSprites[0];
    // One buffer serves every frame, since the set has a single frame size.
    std::vector<uint32_t> rgb(static_cast<size_t>(s.frameWidth) * s.frameHeight);
    int code = 0;
    for (int32_t i = 0; i < s.frameCount && code == 0; ++i) {
        for (size_t p = 0; p < rgb.size(); ++p) rgb[p] = ToRgb(s.frames[i], p, palette.data());
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%03d.png", i);
        const std::string path = std::string(argv[2]) + name;
        if (!plat::WritePngRgb(path.c_str(), rgb.data(), s.frameWidth, s.frameHeight, s.frameWidth)) {
            std::fprintf(stderr, "zdat spr24 dump: cannot write %s\n", path.c_str());
            code = 1;
        }
    }
    if (code == 0)
        std::printf("%d frames of %dx%d at %d,%d\n", s.frameCount, s.frameWidth, s.frameHeight, s.x, s.y);
    ResetTrueColorSprites();
    return code;
}

}  // namespace

ZDAT_COMMAND("spr24 dump",
             "FILE DIR --format F --width W [--palette PALFILE]: a set's converted frames as PNG",
             RunSpr24Dump);
