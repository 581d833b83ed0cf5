/*
 * Loads the input as a depth map, projects one fixed point through it if that succeeds, and frees
 * the map either way.
 */
#include "graphics/depth_maps.h"
#include "lib/archive_writer.h"  // the harness writes each input as an archive
#include "raster_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DepthMap map{};
    if (LoadDepthMap(PutFuzzInput(data, size), &map)) {
        int32_t x, y, depth;
        ProjectPoint(512.0f, 1000.0f, 20.0f, &map, &x, &y, &depth);
        TouchDepthMap(&map);
    }
    FreeDepthMap(&map);
    return 0;
}
