// zdat spr24 info FILE: a true-colour sprite set's header, and whether the
// game's loader takes the set.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "lib/archive_writer.h"
#include "lib/spr24_writer.h"

namespace {

// Prints the header fields of a sprite set and ends with the verdict of ReadSpr24Header as the
// exit code. The fields go to standard output first and a refusal to standard error after them.
int RunSpr24Info(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zdat spr24 info FILE\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!zdat::ReadBytesFromFile(argv[1], &bytes)) {
        std::fprintf(stderr, "zdat spr24 info: cannot read %s\n", argv[1]);
        return 1;
    }
    zdat::Spr24Header h{};
    std::string why;
    const bool ok = zdat::ReadSpr24Header(bytes, &h, &why);
    // Does not depend on ok: a refused file of this length still shows its fields, so the bad
    // value can be seen next to the reason.
    if (bytes.size() >= 312) {
        std::printf("magic %s\nversion %d\nbits per pixel %d\nfull size %dx%d\nframe size %dx%d\n",
                    h.magic.c_str(), h.version, h.bitsPerPixel, h.fullWidth, h.fullHeight, h.frameWidth,
                    h.frameHeight);
        std::printf("position %d,%d\nframes %d\ncompression %d (%s)\nkey 0x%06X\nborder %d\nmasks %d\n", h.x,
                    h.y, h.frameCount, h.compression, h.compression == 1 ? "JPEG strip" : "raw",
                    h.key & 0xFFFFFF, h.border, h.masks);
        if (ok && h.compression == 1) {
            // Border on both sides, then rounded up to a multiple of 8: a width of 50 with border
            // 1 gives 52, and (52 + 7) & ~7 is 56. Ten such cells side by side make a strip 560
            // wide.
            const int32_t cw = (h.frameWidth + 2 * h.border + 7) & ~7,
                          ch = (h.frameHeight + 2 * h.border + 7) & ~7;
            std::printf("cell %dx%d\nstrip %dx%d\n", cw, ch, cw * h.frameCount, ch);
        }
    }
    if (!ok) {
        std::fprintf(stderr, "zdat spr24 info: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

ZDAT_COMMAND("spr24 info", "FILE: a true-colour sprite set's header", RunSpr24Info);
