// zdat jpeg decode IN OUT.ppm: a JPEG picture decoded by the game's JPEG glue,
// as a binary PPM, for comparison with other decoders.
#include <cstdio>
#include <vector>

#include "commands.h"
#include "graphics/jpeg_images.h"
#include "resources/file_layer.h"

namespace {

int RunJpegDecode(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zdat jpeg decode IN OUT.ppm\n");
        return 2;
    }
    // A host path, opened as a plain file of the file layer.
    ResourceFile file;
    file.stream = std::fopen(argv[1], "rb");
    if (!file.stream) {
        std::fprintf(stderr, "zdat jpeg decode: cannot read %s\n", argv[1]);
        return 1;
    }
    JpegJob job;
    job.file = &file;
    ProbeJpeg(&job);
    const char* why = nullptr;
    std::vector<uint8_t> rgb;
    if (job.error) {
        why = "not a JPEG picture, or a corrupt one";
    } else if (job.width > kMaxPictureSide || job.height > kMaxPictureSide) {
        why = "larger than 8192 x 8192";
    } else if (SeekResource(&file, 0, 0) != 0) {
        why = "cannot seek";
    } else {
        rgb.resize(static_cast<size_t>(job.width) * static_cast<size_t>(job.height) * 3);
        job.pixels = rgb.data();
        DecodeJpeg(&job);
        if (job.error)
            why = job.components != 3 ? "not a 3-component picture" : "corrupt or truncated picture";
    }
    CloseResource(&file);
    if (why) {
        std::fprintf(stderr, "zdat jpeg decode: %s: %s\n", argv[1], why);
        return 1;
    }
    FILE* out = std::fopen(argv[2], "wb");
    bool ok = out && std::fprintf(out, "P6\n%d %d\n255\n", job.width, job.height) > 0 &&
              std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "zdat jpeg decode: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

}  // namespace

ZDAT_COMMAND("jpeg decode", "IN OUT.ppm: a JPEG picture through the game's decoder, as PPM", RunJpegDecode);
