#pragma once
// Writers of the 8-bit raster and depth files: "IMMASK", "SCREEN", "Z-BUFFER"
// and "Z-BUFFERS". Each returns the whole file's bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/depth_maps.h"

namespace zdat {

using Bytes = std::vector<uint8_t>;

// Compressed with RDC when asked and when it pays; otherwise stored raw.
Bytes WriteByteMaskFile(int32_t width, int32_t height, const uint8_t* pixels, bool compress);
// `palette` (768 bytes) may be null: a grey ramp is written then.
Bytes WriteScreenFile(int32_t width, int32_t height, const uint8_t* pixels, const uint8_t* palette);
Bytes WriteDepthMapFile(int32_t width, int32_t height, const int16_t* pixels, const DepthCamera& camera);
// `layers` holds layerCount * width * height depths, layer after layer.
Bytes WriteDepthLayersFile(int32_t width, int32_t height, int32_t layerCount, const int16_t* layers,
                           const DepthCamera& camera);

}  // namespace zdat
