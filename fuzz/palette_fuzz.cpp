// A palette file: a short file keeps the colours it had, a full one gives
// exactly its first 768 bytes.
#include <cstdlib>
#include <cstring>

#include "graphics/palette.h"
#include "lib/archive_writer.h"  // the harness writes each input as an archive
#include "raster_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t palette[768];
    for (int32_t i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(255 - i);
    const char* name = PutFuzzInput(data, size);
    const size_t member = size > 1 ? size - 1 : 0;
    if (LoadPalette(name, palette)) {
        if (member < 768 || std::memcmp(palette, data + 1, 768) != 0) std::abort();
    } else if (member >= 768) {
        std::abort();
    }
    return 0;
}
