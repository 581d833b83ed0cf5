#include "graphics/byte_maps.h"
#include "lib/archive_writer.h"  // the harness writes each input as an archive
#include "raster_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteMask mask{};
    if (LoadByteMask(&mask, PutFuzzInput(data, size))) ScaleByteMask(&mask, &Display);
    FreeByteMask(&mask);
    return 0;
}
