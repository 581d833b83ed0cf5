/*
 * Loads the input as depth layers, pastes them into a zeroed display-sized map, and frees the set
 * even when loading fails.
 */
#include <cstring>

#include "graphics/depth_maps.h"
#include "lib/archive_writer.h"  // the harness writes each input as an archive
#include "raster_fuzz_util.h"
#include "resources/helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DepthLayerSet set{};
    if (LoadDepthMapLayers(PutFuzzInput(data, size), &set)) {
        DepthMap target{};
        target.width = Display.width;
        target.height = Display.width * 3 / 4;
        target.pixels =
            static_cast<int16_t*>(AllocZeroed(static_cast<size_t>(target.width) * target.height * 2));
        // With 3 layers, i runs from -1 to 3, so one index past each end is tried.
        for (int32_t i = -1; i <= set.layerCount; ++i) PasteDepthLayer(&target, &set, i);
        TouchDepthMapLayers(&set);
        FreeDepthMap(&target);
    }
    FreeDepthMapLayers(&set);
    return 0;
}
