// The MAPS shading table's file: a refused or short file leaves the table as
// it was, and an accepted one fills all of it.
#include <cstdlib>
#include <cstring>

#include "graphics/ball_texture_overlay.h"
#include "lib/archive_writer.h"  // the harness writes each input as an archive
#include "raster_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t table[kMapsTableSize];
    // The table's contents before each load, made once (a loop per input was most of the run).
    static const uint8_t* before = [] {
        static uint8_t pattern[kMapsTableSize];
        for (int32_t i = 0; i < kMapsTableSize; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 3);
        return pattern;
    }();
    std::memcpy(table, before, sizeof table);
    const char* name = PutFuzzInput(data, size);
    const int32_t loaded = LoadMapsTable(name, table);
    if (!loaded && std::memcmp(table, before, kMapsTableSize) != 0) std::abort();
    // Accepted: the header and the whole table were there.
    if (loaded && size - 1 < static_cast<size_t>(kMapsHeaderSize + kMapsTableSize)) std::abort();
    return 0;
}
