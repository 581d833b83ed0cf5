#include "graphics/byte_maps.h"
#include "lib/archive_writer.h"  // the harness writes each input as an archive
#include "raster_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteMap map{};
    uint8_t palette[768];
    LoadScreenImage(PutFuzzInput(data, size), palette, &map);
    FreeByteMap(&map);
    return 0;
}
