#pragma once
// The raster loaders read through the file layer, so each input is written to
// a private scratch directory first. The first byte picks the display width,
// so the rescaling paths are fuzzed too.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "graphics/display_descriptor.h"

inline const char* PutFuzzInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        char pattern[] = "/tmp/zeph-fuzz-XXXXXX";
        if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
        ready = true;
    }
    static const int32_t widths[] = {1024, 800, 640};
    const int32_t width = widths[size ? data[0] % 3 : 0];
    Display.width = width;
    Display.scaled = width != 1024;
    Display.scale = width / 1024.0;
    Display.inverseScale = 1024.0 / width;
    FILE* f = std::fopen("INPUT.BIN", "wb");
    if (!f) std::abort();
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    return "INPUT.BIN";
}
